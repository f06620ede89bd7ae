// The library's walk in salvage mode over any bytes: the entries it finds are
// tested, damage and all, and every step must move forward. A walk that
// stands still or goes back aborts, so that a hang shows as a crash; the
// steps are bounded by the input's size, memory by one entry's decode, and
// the output by fuzz_output_bound across the entries the walk finds.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "oxv/oxv.hpp"

namespace {

// Each step of the walk starts further on than the one before it.
void require_forward(std::int64_t& last, std::int64_t offset) {
    if (offset < last) std::abort();
    last = offset + 1;
}

// What the entries tested so far declare in all. The salvage walk finds
// entries a plain listing never reaches (in a fuzzing build any header CRC
// passes), each declaring up to 4 GiB: an entry is tested only when what it
// declares still fits within the bound, and otherwise passed over.
class output_budget {
public:
    bool take(std::uint32_t declared) {
        if (declared > left_) return false;
        left_ -= declared;
        return true;
    }

private:
    std::int64_t left_ = fuzz_output_bound;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxv::archive archive;
    archive.set_salvage(true);
    if (archive.open_memory(data, size) != oxv::error::none) return 0;
    std::int64_t last = 0;
    output_budget budget;
    oxv::step_walk walk = archive.steps();
    for (std::size_t steps = 0; steps <= size + 2; ++steps) {
        const oxv::walk_step* step = walk.next();
        if (step == nullptr) return 0;
        if (step->kind == oxv::step_kind::region) {
            const oxv::damage_region& region = *step->region;
            if (region.length < 0 || region.offset + region.length > std::int64_t(size)) std::abort();
            continue;
        }
        require_forward(last, archive.entry_offset());
        oxv::crc_check check;
        if (budget.take(step->entry->original_size)) static_cast<void>(archive.test(check));
    }
    std::abort();  // more steps than bytes: the walk went round
}
