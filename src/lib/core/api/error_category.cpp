// oxv::error as a std::error_code: one category, whose messages are the
// errors' texts.
#include <string>
#include <system_error>

#include "oxv/oxv.hpp"

namespace oxv {

namespace {

class oxv_category final : public std::error_category {
public:
    const char* name() const noexcept override { return "oxv"; }
    std::string message(int value) const override { return oxv::message(static_cast<error>(value)); }
};

}  // namespace

const std::error_category& error_category() {
    static const oxv_category category;
    return category;
}

}  // namespace oxv
