// The exchange at the level of lines: a command or data line sent with its
// CR LF, one reply line received. What a reply line means is read above this
// layer. A failed exchange never returns: it shows fatal error 1.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kSendBufferSize = 1024;
// The most bytes of one reply line taken. No server's line comes near it
// (RFC 5321 allows 512); a longer one is no reply.
constexpr std::size_t kReplyLineLimit = 64 * 1024;

std::int16_t SendLine(const std::string& text);
std::int16_t SendLinePiece(const std::string& text, std::int16_t pieceLength);
// One reply line into line, without its CR bytes and its LF, read whole
// within the receive time-out: true. A line longer than kReplyLineLimit
// gives false, with its first kReplyLineLimit bytes in line; nothing more
// of it is read, since such a line ends the session.
bool ReceiveReply(std::string& line);
// The next line of the reply whose first line ReceiveReply took: the whole
// reply has to arrive within the receive time-out, so a server that keeps
// sending continuation lines, each in time, cannot hold the run for ever.
bool ReceiveFurtherReply(std::string& line);
// Whether the server has sent bytes that no reply read has taken, found
// without waiting and without sending the lines gathered for sending.
bool ReplyWaiting();
