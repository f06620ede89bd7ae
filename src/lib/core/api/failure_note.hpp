// What an archive tells of a failure beyond its error: the sentence of
// archive::error_string and the errno of archive::system_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oxv/types.hpp"

namespace oxv::detail {

// What a failure concerns, as the archive stood when it arose.
struct failure_facts {
    error code = error::none;
    const entry_header* entry = nullptr;  // the entry it concerns, or none
    std::string_view file;                // the archive's path or the output's name, when named
    std::int64_t offset = -1;             // where in the archive; -1 when no place applies
    int system_error = 0;                 // errno at the point of failure; 0 when none
};

// A failure as an archive keeps it.
class failure_note {
public:
    failure_note() = default;
    // Words the facts, as in "Bad Huffman code in entry DIR/FILE.TXT at
    // offset 1234" or "Can't read the archive at offset 56: Input/output
    // error": UTF-8, its names without control characters. Where memory for
    // the sentence runs out, it is the error's message.
    explicit failure_note(const failure_facts& facts) noexcept;

    error code() const { return code_; }
    // "" for none.
    const char* text() const { return text_.empty() ? empty_text(code_) : text_.c_str(); }
    int system_error() const { return system_error_; }

private:
    static const char* empty_text(error code) { return code == error::none ? "" : message(code); }

    error code_ = error::none;
    int system_error_ = 0;
    std::string text_;
};

}  // namespace oxv::detail
