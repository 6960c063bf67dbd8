// The key queue: bytes read from standard input without blocking. The link
// peeks at the head for Ctrl-B without taking it; the console takes keys.
// End of input means no more keys.
#pragma once

#include <memory>

constexpr int kCtrlB = 2;

struct Keyboard {
    virtual ~Keyboard() = default;
    // The key at the head of the queue, left there; -1 when none waits.
    virtual int PeekKey() = 0;
    // Takes the key at the head of the queue; -1 when none waits.
    virtual int TakeKey() = 0;
    // Waits until a key may be waiting or timeoutMs have passed.
    virtual void WaitForKey(int timeoutMs) = 0;
    // Descriptor to poll together with the link; -1 when there is none.
    virtual int PollDescriptor() = 0;
    // Puts the input back as it was before (terminal mode).
    virtual void Restore() = 0;
    // True when no key can come any more: standard input has ended, or the
    // run awaits none (a quiet run). A wait for a key then ends at once.
    virtual bool NoMoreKeys() = 0;
};

// keysAwaited false: NoMoreKeys is always true; Ctrl-B is still seen.
std::unique_ptr<Keyboard> MakeStandardInputKeyboard(bool keysAwaited = true);
