// The AUTH secret (a password or a token), held apart from the settings so
// that nothing that shows or logs the settings can reach it. It has no
// stream operator and no conversion to text: the one step that encodes it
// for the wire asks for it by Reveal(), which a reader can find.
#pragma once

#include <string>

// Overwrites a text's bytes before it is emptied, so a copy made on the way
// (a read buffer, a line) does not outlive its use in memory.
void WipeText(std::string& text);

class Secret {
public:
    Secret() = default;
    // Takes the text and wipes the caller's copy.
    explicit Secret(std::string& text) : text_(text) { WipeText(text); }
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { Clear(); }

    bool Empty() const { return text_.empty(); }
    const std::string& Reveal() const { return text_; }
    // Overwrites the bytes, then empties the holder.
    void Clear();

private:
    std::string text_;
};

// The run's secret, read at start-up for a run that connects
// (app/auth_secret.h); empty when "$auth_secret=" is not set.
extern Secret authSecret;
