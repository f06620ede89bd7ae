#include "common/hidden_names.hpp"

#include <chrono>

namespace oxv::detail {

namespace {

// A well-mixed 64-bit value from any seed.
std::uint64_t mix(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

}  // namespace

// From the clock, the process and the attempt, so that two runs, or two tries
// of one, hardly ever pick the same name; a name that is taken all the same
// is tried again under another.
std::string random_hidden_name(const char* prefix, unsigned attempt) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::uint64_t bits = mix(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())) ^
                         mix((current_process_number() << 32) + attempt);
    std::string name = prefix;
    for (int i = 0; i < 12; ++i, bits >>= 4) name += digits[bits & 15];
    return name;
}

}  // namespace oxv::detail
