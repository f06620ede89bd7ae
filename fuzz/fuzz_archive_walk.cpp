// The whole walk over an archive given as bytes, under command L and then T.
#include "format/header_reader.hpp"
#include "front/archive_walk.hpp"
#include "front/fatal.hpp"
#include "fuzz_input.hpp"

namespace {

// The walk of the program, step by step, stopping before an entry whose
// declared size is beyond the bound or which would bring the total past it.
void walk_bounded(run_context& context) {
    const dos_stamp archive_stamp = read_main_header(context);
    std::int64_t entry_count = 0;
    std::int64_t declared = 0;
    while (read_next_header(context, false)) {
        declared += std::uint32_t(context.header.original_size);
        if (declared > 4 * fuzz_output_bound) return;
        if (process_entry(context)) ++entry_count;
    }
    print_closing_lines(context, entry_count, archive_stamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char command : {'L', 'T'}) {
        const auto context = fresh_run(command, data, size);
        if (context->archive_stream == nullptr) return 0;
        try {
            walk_bounded(*context);
        } catch (const fatal_stop&) {
        }
        end_run(*context);
    }
    return 0;
}
