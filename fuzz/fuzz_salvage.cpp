// The library's walk in salvage mode over any bytes: every entry it finds is
// tested, damage and all, and every step must move forward. A walk that
// stands still or goes back aborts, so that a hang shows as a crash; the
// steps are bounded by the input's size, and memory by one entry's decode.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "oxv/oxv.hpp"

namespace {

// Each step of the walk starts further on than the one before it.
void require_forward(std::int64_t& last, std::int64_t offset) {
    if (offset < last) std::abort();
    last = offset + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool decode = declared_output_within_bound(data, size);
    oxv::archive archive;
    archive.set_salvage(true);
    if (archive.open_memory(data, size) != oxv::error::none) return 0;
    std::int64_t last = 0;
    for (std::size_t steps = 0; steps <= size + 2; ++steps) {
        bool found = false;
        const oxv::error result = archive.next_entry(found);
        if (result == oxv::error::skipped_damage) {
            const oxv::damage_region& region = archive.damage();
            if (region.length < 0 || region.offset + region.length > std::int64_t(size)) std::abort();
            continue;
        }
        if (result != oxv::error::none || !found) return 0;
        require_forward(last, archive.entry_offset());
        oxv::crc_check check;
        if (decode) static_cast<void>(archive.test(check));
    }
    std::abort();  // more steps than bytes: the walk went round
}
