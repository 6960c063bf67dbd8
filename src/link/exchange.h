// The exchange at the level of lines: a command or data line sent with its
// CR LF, one reply line received. What a reply line means is read above this
// layer. A failed exchange never returns: it shows fatal error 1.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kSendBufferSize = 1024;
constexpr std::int16_t kReceiveLimit = 1024;

std::int16_t SendLine(const std::string& text);
std::int16_t SendLinePiece(const std::string& text, std::int16_t pieceLength);
std::int16_t ReceiveReply(std::string& line);
// The next line of the reply whose first line ReceiveReply took: the whole
// reply has to arrive within the receive time-out, so a server that keeps
// sending continuation lines, each in time, cannot hold the run for ever.
std::int16_t ReceiveFurtherReply(std::string& line);
