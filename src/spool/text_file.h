// Text files: the configuration file, "$version", ".wrk" files and the files
// of the news gateway. Lines end at CR LF, CR alone or LF alone; NUL bytes are
// dropped; Ctrl-Z ends the file; the last line needs no line end. A reader
// looks at AtEnd before it reads a line: reading one when nothing is left is
// a fault of the program and raises UnexpectedError. Written files get CR LF
// after every line and are created anew under a temporary name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/files.h"
#include "spool/end_mark.h"

// Where Ctrl-Z ends the text. kAnywhere: at the first one, as DOS programs
// read text. kOnlyAsEndMark: only where nothing but line ends, blanks, NUL
// bytes and further Ctrl-Z bytes follow it (the mark a DOS editor leaves at
// the end); one with text after it is a byte of the text like any other.
enum class CtrlZ { kAnywhere, kOnlyAsEndMark };

class TextFileReader {
public:
    explicit TextFileReader(const std::string& systemPath, CtrlZ ctrlZ = CtrlZ::kAnywhere);
    bool AtEnd();
    std::string ReadLine();
    const std::string& hostPath() const { return file_.hostPath(); }

private:
    InputFile file_;
    bool ended_ = false;   // Ctrl-Z or the end of the file was reached
    int peeked_ = -2;      // one byte of look-ahead; -2 none, -1 end
    CtrlZ ctrlZ_;
    EndMarkRule endMark_;
    int NextByte();
    int PeekByte();
};

class TextFileWriter {
public:
    explicit TextFileWriter(const std::string& systemPath) : file_(systemPath) {}
    void WriteLine(const std::string& line) { file_.Write(line + "\r\n"); }
    void Commit(bool durable) { file_.Commit(durable); }

private:
    OutputFile file_;
};
