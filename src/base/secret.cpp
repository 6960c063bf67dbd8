#include "base/secret.h"

Secret authSecret;

void WipeText(std::string& text) {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* bytes = text.data();
    for (std::size_t at = 0; at < text.size(); ++at) bytes[at] = 0;
    text.clear();
}

// A move copies and wipes: a short text moved would leave its bytes in the
// other holder's inline buffer.
Secret::Secret(Secret&& other) noexcept {
    text_ = other.text_;
    other.Clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Clear();
        text_ = other.text_;
        other.Clear();
    }
    return *this;
}

void Secret::Clear() { WipeText(text_); }
