// The C interface over an archive given as bytes: a listing pass that reads
// every header field and output name, a pass that tests every entry, and a
// pass that extracts every entry to memory or to a function by turns. The
// two reading passes must agree entry by entry on the result and the CRC.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "oxv/oxv.h"

namespace {

struct outcome {
    oxv_error result;
    oxv_crc_check check;
};

// Entries extracted to memory declare at most this much output: the buffer
// grows by reallocation, and the old and the new block together must stay
// well inside the fuzzer's memory budget.
constexpr std::uint32_t memory_extraction_bound = 1 << 20;

int discard(void*, const unsigned char*, size_t) { return 1; }

// Touches what a listing shows; the output names must be C strings, and an
// entry is either supported or unsupported for one of the reasons a header
// can give.
void list_entry(oxv_archive* archive) {
    const oxv_header* entry = oxv_archive_entry(archive);
    volatile std::size_t lengths = std::strlen(entry->stored_name) + std::strlen(entry->bare_name) +
                                   std::strlen(entry->comment);
    for (const oxv_name_form form : {OXV_NAME_BARE, OXV_NAME_STORED_PATH}) {
        const char* name = nullptr;
        if (oxv_archive_output_name(archive, form, &name) != OXV_OK) std::abort();
        lengths = lengths + std::strlen(name);
    }
    switch (oxv_archive_entry_support(archive)) {
        case OXV_OK:
        case OXV_UNSUPPORTED_VERSION:
        case OXV_ENCRYPTED:
        case OXV_UNSUPPORTED_METHOD:
        case OXV_UNSUPPORTED_FILE_TYPE: break;
        default: std::abort();
    }
}

// Runs one pass over the archive, reading each entry's data by the function
// (none: listing only), until the declared output passes the bound.
template <typename reading>
std::vector<outcome> walk(const std::uint8_t* bytes, std::size_t size, reading&& read) {
    std::vector<outcome> outcomes;
    oxv_archive* archive = nullptr;
    if (oxv_archive_open_memory(bytes, size, &archive) != OXV_OK) return outcomes;
    std::int64_t declared = 0;
    int found = 0;
    while (oxv_archive_next(archive, &found) == OXV_OK && found) {
        declared += oxv_archive_entry(archive)->original_size;
        if (declared > fuzz_output_bound) break;
        outcome entry{};
        entry.result = read(archive, outcomes.size(), &entry.check);
        outcomes.push_back(entry);
    }
    oxv_archive_close(archive);
    return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk(data, size, [](oxv_archive* archive, std::size_t, oxv_crc_check*) {
        list_entry(archive);
        return OXV_OK;
    });
    const auto tested = walk(data, size, [](oxv_archive* archive, std::size_t, oxv_crc_check* check) {
        return oxv_archive_test(archive, check);
    });
    const auto extracted = walk(data, size, [](oxv_archive* archive, std::size_t number, oxv_crc_check* check) {
        if (number % 2 != 0 || oxv_archive_entry(archive)->original_size > memory_extraction_bound) {
            return oxv_archive_extract_to_function(archive, discard, nullptr, check);
        }
        unsigned char* bytes = nullptr;
        std::size_t count = 0;
        const oxv_error result = oxv_archive_extract_to_memory(archive, &bytes, &count, check);
        oxv_free(bytes);
        return result;
    });
    if (tested.size() != extracted.size()) std::abort();
    for (std::size_t i = 0; i < tested.size(); ++i) {
        if (tested[i].result != extracted[i].result || tested[i].check.computed != extracted[i].check.computed) {
            std::abort();
        }
    }
    return 0;
}
