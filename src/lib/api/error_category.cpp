// oxv::error as a std::error_code: one category, whose messages are the
// errors' texts without the name or number a printf format would take.
#include <string>
#include <system_error>

#include "oxv/oxv.hpp"

namespace oxv {

namespace {

// The text of the errors whose message is a format; the others' message is
// plain already.
const char* plain_text(error code) {
    switch (code) {
        case error::cannot_open: return "Can't open";
        case error::not_an_archive: return "Not an OXV archive";
        case error::unsupported_version: return "Unsupported version";
        case error::unsupported_method: return "Unsupported method";
        case error::unsupported_file_type: return "Unsupported file type";
        default: return message(code);
    }
}

class oxv_category final : public std::error_category {
public:
    const char* name() const noexcept override { return "oxv"; }
    std::string message(int value) const override { return plain_text(static_cast<error>(value)); }
};

}  // namespace

const std::error_category& error_category() {
    static const oxv_category category;
    return category;
}

}  // namespace oxv
