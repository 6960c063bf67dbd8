#include "support/smtp_model.h"

#include "base/text.h"

namespace {

struct WillingServerState {
    std::size_t lineStart = 0;
    bool inData = false;
};

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

void AttachWillingServer(FuzzSerialPort& serial) {
    auto state = std::make_shared<WillingServerState>();
    serial.onSend = [state](FuzzSerialPort& port) {
        if (port.sent.back() != '\n') return;
        std::string line = port.sent.substr(state->lineStart);
        state->lineStart = port.sent.size();
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (state->inData) {
            if (line == ".") {
                state->inData = false;
                port.received += "250 ok\r\n";
            }
            return;
        }
        const std::string upper = UpperAscii(line);
        if (upper.rfind("DATA", 0) == 0) {
            state->inData = true;
            port.received += "354 go ahead\r\n";
        } else if (upper.rfind("QUIT", 0) == 0) {
            port.received += "221 bye\r\n";
        } else {
            port.received += "250 ok\r\n";
        }
    };
}

std::vector<ModelPiece> ModelPieces(const std::string& bytes, std::size_t offset,
                                    bool joinSplitLineEnds) {
    std::vector<ModelPiece> pieces;
    std::size_t position = offset;
    for (;;) {
        const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
        const std::size_t k = left < 256 ? left : 256;
        const std::string chunk = bytes.substr(position < bytes.size() ? position : bytes.size(), k);
        const std::size_t lf = chunk.find('\n');
        if (lf != std::string::npos) {
            const std::size_t n = lf + 1;
            const std::size_t cut = (n > 1 && chunk[lf - 1] == '\r') ? 2 : 1;
            ModelPiece piece{chunk.substr(0, n - cut), static_cast<std::int16_t>(n)};
            position += n;
            if (joinSplitLineEnds && n == 1 && !pieces.empty() &&
                pieces.back().pieceLength == -256 && pieces.back().text.back() == '\r') {
                pieces.back().text.pop_back();
                pieces.back().pieceLength = 257;
                continue;
            }
            pieces.push_back(piece);
            continue;
        }
        pieces.push_back({chunk, static_cast<std::int16_t>(-static_cast<int>(k))});
        position += k;
        if (k < 256) return pieces;
    }
}

std::string ModelWireBody(const std::string& body) {
    std::string wire;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t lf = body.find('\n', start);
        std::string line;
        if (lf == std::string::npos) {
            line = body.substr(start);
            start = body.size();
        } else {
            line = body.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            start = lf + 1;
        }
        if (!line.empty() && line[0] == '.') wire += '.';
        // A period after a bare CR is stuffed too.
        for (std::size_t at = line.find("\r."); at != std::string::npos; at = line.find("\r.", at + 3)) {
            line.insert(at + 1, 1, '.');
        }
        wire += line;
        wire += "\r\n";
    }
    return wire;
}

std::vector<std::string> WireLines(const std::string& sent, bool& complete) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = sent.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(sent.substr(start, end - start));
        start = end + 2;
    }
    complete = start == sent.size();
    return lines;
}

bool StuffedAfterEveryLineStart(const std::string& line) {
    std::size_t start = 0;
    for (;;) {
        if (start < line.size() && line[start] == '.' && line.compare(start, 2, "..") != 0) return false;
        const std::size_t cr = line.find('\r', start);
        if (cr == std::string::npos) return true;
        start = cr + 1;
    }
}

bool EveryLfAfterCr(const std::string& sent) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\n' && (i == 0 || sent[i - 1] != '\r')) return false;
    }
    return true;
}

namespace {

std::vector<std::string> ModelLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
            pending = true;
        }
    }
    if (pending) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> ModelTextLines(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == 26) break;
        if (c != 0) text.push_back(c);
    }
    return ModelLinesOf(text);
}

std::vector<std::string> ModelArticleLines(const std::string& bytes) {
    const auto isMark = [](char c) {
        return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0 || c == 26;
    };
    std::size_t tail = bytes.size();
    while (tail > 0 && isMark(bytes[tail - 1])) --tail;
    std::size_t end = bytes.find('\x1a', tail);
    if (end == std::string::npos) end = bytes.size();
    std::string text;
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] != 0) text.push_back(bytes[i]);
    }
    return ModelLinesOf(text);
}

