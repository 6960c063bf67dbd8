// Text files: the configuration file, "$version", ".wrk" files and the files
// of the news gateway. Lines end at CR LF, CR alone or LF alone; NUL bytes are
// dropped; Ctrl-Z ends the file; the last line needs no line end; reading a
// line when nothing is left raises UnexpectedError. Written files get CR LF
// after every line and are created anew under a temporary name.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

class TextFileReader {
public:
    explicit TextFileReader(const std::string& systemPath);
    bool AtEnd();
    std::string ReadLine();
    const std::string& hostPath() const { return file_.hostPath(); }

private:
    InputFile file_;
    bool ended_ = false;     // Ctrl-Z or the end of the file was reached
    int peeked_ = -2;        // one byte of look-ahead; -2 none, -1 end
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
