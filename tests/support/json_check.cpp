/*
 * Checks JSON by recursive descent without building a value: json_reader moves a single cursor,
 * at_, over the text. Each private method consumes one construct and returns false at the first
 * byte that does not fit. value dispatches on the first character, and object and array call back
 * into value for their members. Whitespace is skipped between tokens, and document accepts only
 * when one value uses up the whole text.
 */
#include "support/json_check.hpp"

#include <cctype>
#include <cstring>

namespace {

class json_reader {
public:
    explicit json_reader(std::string_view text) : text_(text) {}

    bool document() {
        skip_space();
        if (!value()) return false;
        skip_space();
        // Trailing text after the value fails, so "1 2" is rejected.
        return at_ == text_.size();
    }

private:
    bool value() {
        skip_space();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{': return object();
            case '[': return array();
            case '"': return string();
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            // Any other first character goes to number, which rejects a value when it consumed
            // nothing or did not end in a digit.
            default: return number();
        }
    }

    bool object() {
        ++at_;
        skip_space();
        // An empty object returns at once; otherwise each pass needs a quoted key, so "{,}" and a
        // trailing comma before '}' both fail in string().
        if (take('}')) return true;
        do {
            skip_space();
            if (!string()) return false;
            skip_space();
            if (!take(':') || !value()) return false;
            skip_space();
        } while (take(','));
        return take('}');
    }

    bool array() {
        ++at_;
        skip_space();
        if (take(']')) return true;
        do {
            if (!value()) return false;
            skip_space();
        } while (take(','));
        return take(']');
    }

    bool string() {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw bytes below 0x20 are rejected, while 0x7F passes as an ordinary one-byte
            // character.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (!utf8_character()) {
                return false;
            }
        }
        return false;
    }

    bool escape() {
        ++at_;
        if (at_ >= text_.size()) return false;
        const char c = text_[at_++];
        if (std::strchr("\"\\/bfnrt", c) != nullptr) return true;
        // After a backslash, only the listed single characters or 'u' followed by exactly four hex
        // digits are accepted.
        if (c != 'u' || at_ + 4 > text_.size()) return false;
        for (int i = 0; i < 4; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
        }
        return true;
    }

    bool utf8_character() {
        const auto lead = static_cast<unsigned char>(text_[at_++]);
        // Lead bytes: below 0x80 take no continuation, C2–DF take one, E0–EF two, F0–F4 three;
        // 80–C1 and F5–FF fail, so the two-byte form C0 80 is rejected.
        const int tail = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                       : lead >= 0xF0 && lead < 0xF5                 ? 3
                                                                     : -1;
        if (tail < 0) return false;
        for (int i = 0; i < tail; ++i) {
            if (at_ >= text_.size() || (static_cast<unsigned char>(text_[at_++]) & 0xC0) != 0x80) return false;
        }
        return true;
    }

    bool number() {
        const std::size_t start = at_;
        take('-');
        // Consumes an optional minus, then any run of digits and the characters . e E + -, and
        // succeeds only if the last character taken is a digit: "-1.5e3" passes, while "-" and
        // "1e" fail.
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                      std::strchr(".eE+-", text_[at_]) != nullptr)) {
            ++at_;
        }
        return at_ > start && std::isdigit(static_cast<unsigned char>(text_[at_ - 1]));
    }

    bool word(std::string_view expected) {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal instead of
        // reading past the end.
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }

    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

bool is_valid_json(std::string_view text) { return json_reader(text).document(); }
