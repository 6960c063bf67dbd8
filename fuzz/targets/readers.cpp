// The text-file reader and the spool line reader over arbitrary bytes.
// Text files: the lines hold every byte before the first Ctrl-Z (for an
// article: before the Ctrl-Z that only end-mark bytes follow) except NUL,
// CR and LF, in order, and reading past the end raises. Spool files: the
// pieces are at most 256 bytes, each matches the bytes it took, their
// lengths add up to the file length, and AtSpoolEnd follows the short read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "spool/spool_reader.h"
#include "spool/text_file.h"
#include "support/fuzz_host.h"
#include "support/smtp_model.h"

namespace {

void CheckTextFile(const std::string& bytes, CtrlZ ctrlZ) {
    RunGuarded([&] {
        TextFileReader reader("input.txt", ctrlZ);
        std::vector<std::string> lines;
        while (!reader.AtEnd()) {
            FuzzCheck(lines.size() <= bytes.size(), "more text lines than bytes", bytes);
            lines.push_back(reader.ReadLine());
        }
        bool raised = false;
        try {
            reader.ReadLine();
        } catch (const UnexpectedError&) {
            raised = true;
        }
        FuzzCheck(raised, "reading past the end of a text file did not raise", bytes);
        const bool article = ctrlZ == CtrlZ::kOnlyAsEndMark;
        FuzzCheck(lines == (article ? ModelArticleLines(bytes) : ModelTextLines(bytes)),
                  article ? "article lines differ from the end-mark rule"
                          : "text lines differ from universal newlines",
                  bytes);
    });
}

void CheckSpoolFile(const std::string& bytes) {
    RunGuarded([&] {
        SpoolFile spoolFile("input.txt");
        FuzzCheck(!AtSpoolEnd(spoolFile), "AtSpoolEnd true before the first read");
        const std::vector<ModelPiece> model = ModelPieces(bytes);
        std::size_t position = 0;
        std::size_t count = 0;
        while (!AtSpoolEnd(spoolFile)) {
            FuzzCheck(count < model.size(), "more pieces than the file holds", bytes);
            std::int16_t pieceLength = 12345;
            const std::string piece = ReadSpoolLine(spoolFile, pieceLength);
            const ModelPiece& expected = model[count++];
            FuzzCheck(piece == expected.text && pieceLength == expected.pieceLength,
                      "piece differs", bytes.substr(position, 300) + "\n-> " + piece);
            position += static_cast<std::size_t>(pieceLength < 0 ? -pieceLength : pieceLength);
            const bool shortRead = pieceLength <= 0 && pieceLength > -256;
            FuzzCheck(AtSpoolEnd(spoolFile) == shortRead, "AtSpoolEnd after a piece", bytes);
        }
        FuzzCheck(count == model.size(), "fewer pieces than the file holds", bytes);
        // The DOS end mark and what follows it are in no piece.
        FuzzCheck(position == ModelBeforeEndMark(bytes).size(),
                  "piece lengths do not add up to the file length", bytes);
    });
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetFuzzWorld();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteFuzzFile("input.txt", bytes);
    CheckTextFile(bytes, CtrlZ::kAnywhere);
    CheckTextFile(bytes, CtrlZ::kOnlyAsEndMark);
    CheckSpoolFile(bytes);
    return 0;
}
