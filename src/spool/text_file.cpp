// Reading text files line by line: the configuration file, "$version", the
// ".wrk" files and the files of the news gateway. A line ends at CR LF, at a
// CR alone or at an LF alone, so files saved by DOS and by Unix programs
// read alike; NUL bytes are dropped; Ctrl-Z ends the file (in articles only
// where it is the end mark); the last line needs no line end. Reading a line
// when nothing is left raises.
#include "spool/text_file.h"

#include "base/failure.h"

namespace {

constexpr int kEnd = -1;
constexpr int kNoPeek = -2;

}   // namespace

TextFileReader::TextFileReader(const std::string& systemPath, CtrlZ ctrlZ)
    : file_(systemPath), ctrlZ_(ctrlZ) {}

// The next byte that counts: NUL bytes are passed over; the end of the file,
// and Ctrl-Z as the rule of ctrlZ_ says, end the text for good.
int TextFileReader::NextByte() {
    if (peeked_ != kNoPeek) {
        const int byte = peeked_;
        peeked_ = kNoPeek;
        return byte;
    }
    while (!ended_) {
        char byte = 0;
        if (file_.Read(&byte, 1) == 0) {
            ended_ = true;
        } else if (byte == kEndOfFileMark &&
                   (ctrlZ_ == CtrlZ::kAnywhere || endMark_.EndsAt(file_, file_.Position()))) {
            ended_ = true;
        } else if (byte != '\0') {
            return static_cast<unsigned char>(byte);
        }
    }
    return kEnd;
}

int TextFileReader::PeekByte() {
    if (peeked_ == kNoPeek) peeked_ = NextByte();
    return peeked_;
}

bool TextFileReader::AtEnd() { return PeekByte() == kEnd; }

std::string TextFileReader::ReadLine() {
    if (AtEnd()) RaiseUnexpected("read past the end of " + file_.path());
    std::string line;
    for (int byte = NextByte(); byte != kEnd; byte = NextByte()) {
        if (byte == '\n') break;
        if (byte == '\r') {
            if (PeekByte() == '\n') NextByte();   // CR LF is one line end
            break;
        }
        line.push_back(static_cast<char>(byte));
    }
    return line;
}
