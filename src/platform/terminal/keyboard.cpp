// The key queue on standard input: the link peeks at its head for Ctrl-B,
// the error countdown and the wait after QUIT take keys. Before every look
// at the keys the terminal's pending output is written, so the screen is
// up to date whenever the program waits.
#include "platform/terminal/keyboard.h"

#include "platform/terminal/standard_input.h"

namespace {

class StandardInputKeyboard : public Keyboard {
public:
    explicit StandardInputKeyboard(bool keysAwaited) : keysAwaited_(keysAwaited) {
        standard_input::EnterKeyMode();
    }
    ~StandardInputKeyboard() override { Restore(); }

    int PeekKey() override {
        standard_input::BeforeInput(false);
        standard_input::Fill(0);
        auto& queue = standard_input::Queue();
        return queue.empty() ? -1 : queue.front();
    }

    int TakeKey() override {
        const int key = PeekKey();
        if (key >= 0) standard_input::Queue().pop_front();
        return key;
    }

    void WaitForKey(int timeoutMs) override {
        standard_input::BeforeInput(true);
        if (standard_input::Queue().empty()) standard_input::Fill(timeoutMs);
    }

    int PollDescriptor() override { return standard_input::PollDescriptor(); }

    void Restore() override { standard_input::RestoreMode(); }

    bool NoMoreKeys() override { return !keysAwaited_ || standard_input::Ended(); }

private:
    const bool keysAwaited_;
};

}   // namespace

std::unique_ptr<Keyboard> MakeStandardInputKeyboard(bool keysAwaited) {
    return std::make_unique<StandardInputKeyboard>(keysAwaited);
}
