// The check of OXV_VERIFY_AHEAD builds: every entry of an archive that may be
// decoded ahead is decoded again as one thread would, and compared with what
// the walk delivers (the bytes of those decoded ahead, the CRC of the others,
// whose bytes may be many). A difference is a fault of the library, which such a
// build reports on standard error and stops at, so that any test it happens
// in fails.
#if defined(OXV_VERIFY_AHEAD)

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ahead/proof.hpp"
#include "base/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "sink/sinks.hpp"

namespace oxv::detail {

namespace {

[[noreturn]] void proof_broken(const entry_header& entry, const char* how, const char* what) {
    std::fprintf(stderr, "liboxv: OXV_VERIFY_AHEAD: entry \"%s\": %s differs from one thread's in its %s\n",
                 entry.stored_name.c_str(), how, what);
    std::abort();
}

}  // namespace

walk_verifier::outcome walk_verifier::decode_as_one_thread(archive_input& input, const entry_header& entry,
                                                           std::int64_t data_offset, bool keep_bytes) {
    const std::int64_t position = input.position();
    outcome expected;
    expected.result = guarded([&] {
        if (!input.seek(data_offset)) fail(error::read_failure);
        memory_sink sink(expected.bytes);
        const std::function<void()> progress = [&] { expected.steps.push_back(expected.bytes.size()); };
        entry_source source{&input, entry.compressed_size};
        entry_output output(keep_bytes ? &sink : nullptr, entry.file_type == 1, &progress);
        decode_entry(tables_, scratch_, source, entry, output);
        expected.crc = output.crc();
    });
    expected.end = input.position();
    if (!input.seek(position)) proof_broken(entry, "the walk's input", "position, which cannot be restored");
    return expected;
}

void walk_verifier::check_taken(const decoded_ahead& decoded, const outcome& expected, std::int64_t following) {
    const entry_header& entry = decoded.header;
    const char* const how = "the decode ahead";
    if (expected.result != error::none) proof_broken(entry, how, "result");
    if (expected.end != following) proof_broken(entry, how, "end position");
    if (expected.crc != decoded.crc) proof_broken(entry, how, "CRC");
    if (expected.steps.size() != decoded.step_positions.size()) proof_broken(entry, how, "progress steps");
    if (decoded.output_kept && (expected.bytes != decoded.output || expected.steps != decoded.step_positions)) {
        proof_broken(entry, how, "bytes");
    }
}

void walk_verifier::check_walked(const entry_header& entry, const outcome& expected, error result, std::uint32_t crc,
                                 std::int64_t end) {
    const char* const how = "the walk's decode";
    // A sink that refused its bytes ends the walk's decode early.
    if (result == error::write_failure) return;
    if (result != expected.result) proof_broken(entry, how, "result");
    if (result == error::none && crc != expected.crc) proof_broken(entry, how, "CRC");
    if (end != expected.end) proof_broken(entry, how, "end position");
}

}  // namespace oxv::detail

#endif
