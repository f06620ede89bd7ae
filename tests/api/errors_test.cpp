// What the C++ interface tells of an error beyond its code: whether it ends
// the archive, as the archive then behaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api_fixtures.hpp"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

entry_spec first_entry() { return api_entry("first", 0, varied_data(5000, 7)); }

// The entry, then one the walk reads when it goes on.
bytes archive_of(const entry_spec& first, const entry_spec& second = api_entry("next", 0, {'n'})) {
    archive_spec plan;
    plan.entries = {first, second};
    return build_archive(plan);
}

// The first entry changed by the function.
bytes with_first(const std::function<void(entry_spec&)>& change) {
    entry_spec first = first_entry();
    change(first);
    return archive_of(first);
}

// A call made on the first entry, with a directory holding the file "taken".
using entry_call = std::function<error(oxv::archive&, const oxv::extraction_directory&)>;

error test_entry(oxv::archive& archive, const oxv::extraction_directory&) {
    oxv::crc_check check;
    return archive.test(check);
}

error extract_entry(oxv::archive& archive, const oxv::extraction_directory& directory) {
    oxv::crc_check check;
    return archive.extract_file(directory, oxv::name_form::stored_path, check);
}

error refuse_its_bytes(oxv::archive& archive, const oxv::extraction_directory&) {
    oxv::crc_check check;
    return archive.extract_to_function([](const std::uint8_t*, std::size_t) { return false; }, check);
}

error read_second_header(oxv::archive& archive, const oxv::extraction_directory&) {
    bool found = false;
    return archive.next_entry(found);
}

struct error_case {
    const char* what;
    bytes stored;
    entry_call call;
    error expected;
};

std::vector<error_case> error_cases() {
    bytes truncated = archive_of(first_entry());
    truncated.resize(truncated.size() - 2000);  // within the first entry's data
    entry_spec bad_code = api_entry("bad code", 1, {});
    bad_code.raw_data = bytes(16, 0xFF);  // a code-length count of 31
    bad_code.original_size = 10;
    entry_spec bad_marker = api_entry("second", 0, {'s'});
    bad_marker.marker = 0x1234;
    entry_spec bad_crc = api_entry("second", 0, {'s'});
    bad_crc.header_crc = 1;
    return {
        {"an unsupported version", with_first([](entry_spec& e) { e.needed_version = 9; }), test_entry,
         error::unsupported_version},
        {"an encrypted entry", with_first([](entry_spec& e) { e.flags = oxv::flag_encrypted; }), test_entry,
         error::encrypted},
        {"an unsupported method", with_first([](entry_spec& e) { e.method = 5; }), test_entry,
         error::unsupported_method},
        {"an unsupported file type", with_first([](entry_spec& e) { e.file_type = 7; }), test_entry,
         error::unsupported_file_type},
        {"a CRC mismatch", with_first([](entry_spec& e) { e.file_crc = 1; }), test_entry, error::crc_mismatch},
        {"an output that exists", with_first([](entry_spec& e) { e.name = "taken"; }), extract_entry,
         error::output_exists},
        {"an unsafe output name", with_first([](entry_spec& e) { e.name = "..\\up"; }), extract_entry,
         error::unsafe_path},
        {"an output that cannot be made", with_first([](entry_spec& e) { e.name = "missing\\file"; }), extract_entry,
         error::cannot_open},
        {"a misuse", archive_of(first_entry()),
         [](oxv::archive& archive, const oxv::extraction_directory&) {
             oxv::crc_check check;
             return archive.extract_to_function({}, check);
         },
         error::misuse},
        {"a truncated entry", truncated, test_entry, error::read_failure},
        {"a bad Huffman code", archive_of(bad_code), test_entry, error::bad_huffman_code},
        {"a refused write", archive_of(first_entry()), refuse_its_bytes, error::write_failure},
        {"a header without its marker", archive_of(api_entry("first", 0, {'f'}), bad_marker), read_second_header,
         error::bad_header},
        {"a header with a wrong CRC", archive_of(api_entry("first", 0, {'f'}), bad_crc), read_second_header,
         error::header_crc},
    };
}

// An error that ends the archive comes back from the next call; any other
// leaves the walk to go on to the next entry.
TEST(error_kinds, ends_archive_tells_what_the_archive_does_next) {
    const scratch_directory scratch;
    write_file(scratch.path + "/taken", {'t'});
    oxv::extraction_directory directory;
    ASSERT_EQ(directory.open(scratch.path), error::none);
    for (const error_case& c : error_cases()) {
        oxv::archive archive;
        ASSERT_EQ(archive.open_memory(c.stored.data(), c.stored.size()), error::none) << c.what;
        bool found = false;
        ASSERT_EQ(archive.next_entry(found), error::none) << c.what;
        ASSERT_EQ(c.call(archive, directory), c.expected) << c.what;
        const error later = archive.next_entry(found);
        if (oxv::ends_archive(c.expected)) {
            EXPECT_EQ(later, c.expected) << c.what << " ends the archive";
        } else {
            EXPECT_EQ(later, error::none) << c.what << " leaves the walk to go on";
            EXPECT_TRUE(found) << c.what;
        }
    }
    EXPECT_FALSE(oxv::ends_archive(error::none));
    EXPECT_TRUE(oxv::ends_archive(error(99))) << "a value that is no error";
}

}  // namespace
