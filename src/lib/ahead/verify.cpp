// The check of OXV_VERIFY_AHEAD builds: every decode ahead that the walk
// takes is decoded again on the walk and compared. A difference is a fault of
// the library, which such a build reports on standard error and stops at, so
// that any test it happens in fails.
#if defined(OXV_VERIFY_AHEAD)

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ahead/proof.hpp"
#include "core/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "sink/sinks.hpp"

namespace oxv::detail {

namespace {

[[noreturn]] void proof_broken(const decoded_ahead& decoded, const char* what) {
    std::fprintf(stderr, "liboxv: OXV_VERIFY_AHEAD: the decode ahead of the entry at offset %lld (\"%s\") differs "
                 "from the walk's in its %s\n",
                 static_cast<long long>(decoded.offset), decoded.header.name.c_str(), what);
    std::abort();
}

}  // namespace

void verify_against_walk(const decoded_ahead& decoded, decoder_state walk_tables, archive_input& input,
                         std::int64_t data_offset) {
    const std::int64_t position = input.position();
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> steps;
    std::uint32_t crc = 0;
    std::uint32_t undrawn = 1;
    const error result = guarded([&] {
        if (!input.seek(data_offset)) fail(error::read_failure);
        memory_sink sink(bytes);
        const std::function<void()> progress = [&] { steps.push_back(bytes.size()); };
        entry_source source{&input, decoded.header.compressed_size};
        entry_output output(&sink, decoded.header.file_type == 1, &progress);
        decode_entry(walk_tables, source, decoded.header, output);
        crc = output.crc();
        undrawn = source.undrawn;
    });
    if (result != error::none) proof_broken(decoded, "result (the walk's decode failed)");
    if (undrawn != 0 || input.position() != data_offset + decoded.header.compressed_size) {
        proof_broken(decoded, "end position");
    }
    if (crc != decoded.crc) proof_broken(decoded, "CRC");
    if (steps.size() != decoded.step_positions.size()) proof_broken(decoded, "progress steps");
    if (decoded.output_kept && (bytes != decoded.output || steps != decoded.step_positions)) {
        proof_broken(decoded, "bytes");
    }
    if (!input.seek(position)) proof_broken(decoded, "walk's input, which cannot go back");
}

}  // namespace oxv::detail

#endif
