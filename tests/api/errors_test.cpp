// What the C++ interface tells of an error beyond its code: whether it ends
// the archive, as the archive then behaves, and the sentence and errno the
// archive keeps of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "api_fixtures.hpp"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

// Method 0 with 5000 bytes of varied_data; every case built from it names the entry "first", which
// is why the expected sentences quote that name.
entry_spec first_entry() { return api_entry("first", 0, varied_data(5000, 7)); }

// The entry, then one the walk reads when it goes on.
bytes archive_of(const entry_spec& first, const entry_spec& second = api_entry("next", 0, {'n'})) {
    // Each archive gets a second entry, so an error that leaves the walk going can be shown by
    // next_entry finding that entry afterwards.
    archive_spec plan;
    plan.entries = {first, second};
    return build_archive(plan);
}

// The first entry changed by the function.
bytes with_first(const std::function<void(entry_spec&)>& change) {
    // The default first entry is built, the lambda edits it (for example needed_version = 9), and
    // the result is paired with the default second entry.
    entry_spec first = first_entry();
    change(first);
    return archive_of(first);
}

// A call made on the first entry, with a directory holding the file "taken".
using entry_call = std::function<error(oxv::archive&, const oxv::extraction_directory&)>;

// Decodes the first entry with a fresh crc_check; every decoding error of the entry's header
// fields, data or CRC surfaces here.
error test_entry(oxv::archive& archive, const oxv::extraction_directory&) {
    oxv::crc_check check;
    return archive.test(check);
}

// Extracts under the stored path into the shared directory; a first entry renamed "taken" meets
// the file the test writes there beforehand.
error extract_entry(oxv::archive& archive, const oxv::extraction_directory& directory) {
    oxv::crc_check check;
    return archive.extract_file(directory, oxv::name_form::stored_path, check);
}

// Under replacement::always, with "taken" one of the files kept.
error replace_a_kept_file(oxv::archive& archive, const oxv::extraction_directory& directory) {
    // The device and inode of "taken" are read through the directory's descriptor; if that fails,
    // misuse comes back, which no case expecting kept_file accepts, so the case fails instead of
    // passing by chance.
    struct stat info;
    if (fstatat(directory.descriptor(), "taken", &info, 0) != 0) return error::misuse;
    // Order matters: replacement::always alone would overwrite "taken", and the kept-files list
    // naming its (device, inode) pair is what turns the overwrite into kept_file.
    archive.set_replacement(oxv::replacement::always);
    archive.set_kept_files({{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)}});
    oxv::crc_check check;
    return archive.extract_file(directory, oxv::name_form::stored_path, check);
}

// The function refuses the very first piece it is given, so the decode stops and the archive
// reports write_failure.
error refuse_its_bytes(oxv::archive& archive, const oxv::extraction_directory&) {
    oxv::crc_check check;
    return archive.extract_to_function([](const std::uint8_t*, std::size_t) { return false; }, check);
}

// The test has already stepped to the first entry, so this call reads the second record, where the
// marker and header-CRC cases put their damage.
error read_second_header(oxv::archive& archive, const oxv::extraction_directory&) {
    bool found = false;
    return archive.next_entry(found);
}

// detail is the expected error_string, with @E standing for the first
// entry's offset, @2 for the second record's and @S for the archive's size.
struct error_case {
    // Label streamed into each failing assertion to tell the cases apart.
    const char* what;
    bytes stored;
    entry_call call;
    error expected;
    std::string detail;
    // The errno system_error() must report after the call; 0 where the failure has no system
    // cause.
    int system_error = 0;
};

// Each case carries its own archive bytes, so a damaged header or truncation in one never reaches
// another.
std::vector<error_case> error_cases() {
    // The second entry is one byte, so cutting 2000 bytes off the end of the archive removes part
    // of the first entry's 5000 bytes of data.
    bytes truncated = archive_of(first_entry());
    truncated.resize(truncated.size() - 2000);  // within the first entry's data
    // raw_data takes the place of an encoding of data, so method 1 is handed these bytes as its
    // compressed stream.
    entry_spec bad_code = api_entry("bad code", 1, {});
    bad_code.raw_data = bytes(16, 0xFF);  // a code-length count of 31
    bad_code.original_size = 10;
    // Both damaged entries go second, after a one-byte "first", so the first next_entry still
    // succeeds and only read_second_header meets the damage.
    entry_spec bad_marker = api_entry("second", 0, {'s'});
    bad_marker.marker = 0x1234;
    entry_spec bad_crc = api_entry("second", 0, {'s'});
    bad_crc.header_crc = 1;
    // Cases expecting an error that ends the archive and ones that leave the walk going are mixed;
    // the test decides which check to apply through ends_archive.
    return {
        {"an unsupported version", with_first([](entry_spec& e) { e.needed_version = 9; }), test_entry,
         error::unsupported_version, "Unsupported version 9 in entry first at offset @E"},
        {"an encrypted entry", with_first([](entry_spec& e) { e.flags = oxv::flag_encrypted; }), test_entry,
         error::encrypted, "Entry first is password encrypted at offset @E"},
        {"an unsupported method", with_first([](entry_spec& e) { e.method = 5; }), test_entry,
         error::unsupported_method, "Unsupported method 5 in entry first at offset @E"},
        {"an unsupported file type", with_first([](entry_spec& e) { e.file_type = 7; }), test_entry,
         error::unsupported_file_type, "Unsupported file type 7 in entry first at offset @E"},
        {"a CRC mismatch", with_first([](entry_spec& e) { e.file_crc = 1; }), test_entry, error::crc_mismatch,
         "CRC error in entry first at offset @E"},
        {"an output that exists", with_first([](entry_spec& e) { e.name = "taken"; }), extract_entry,
         error::output_exists, "Output taken exists for entry taken"},
        {"an output kept from replacement", with_first([](entry_spec& e) { e.name = "taken"; }),
         replace_a_kept_file, error::kept_file, "Output taken is a kept file for entry taken"},
        {"an unsafe output name", with_first([](entry_spec& e) { e.name = "..\\up"; }), extract_entry,
         error::unsafe_path, "Unsafe output name ../up for entry ../up"},
        {"an output that cannot be made", with_first([](entry_spec& e) { e.name = "missing\\file"; }), extract_entry,
         error::cannot_open, "Can't create missing/file for entry missing/file: No such file or directory", ENOENT},
        {"a misuse", archive_of(first_entry()),
         [](oxv::archive& archive, const oxv::extraction_directory&) {
             // An empty std::function is the misuse: there is no function to hand the bytes to.
             oxv::crc_check check;
             return archive.extract_to_function({}, check);
         },
         error::misuse, "Invalid use of the library"},
        {"a truncated entry", truncated, test_entry, error::read_failure,
         "Unexpected end of the archive in entry first at offset @S"},
        {"a bad Huffman code", archive_of(bad_code), test_entry, error::bad_huffman_code,
         "Bad Huffman code in entry bad code at offset @E"},
        {"a refused write", archive_of(first_entry()), refuse_its_bytes, error::write_failure,
         "Can't write entry first"},
        {"a header without its marker", archive_of(api_entry("first", 0, {'f'}), bad_marker), read_second_header,
         error::bad_header, "Bad header: no marker, or larger than 2600 bytes at offset @2"},
        {"a header with a wrong CRC", archive_of(api_entry("first", 0, {'f'}), bad_crc), read_second_header,
         error::header_crc, "Header CRC error at offset @2"},
        // Names in the sentence read as UTF-8 (code page 437 unless UTF-8
        // already, as name_utf8 reads them), control characters as '?'.
        {"a CRC mismatch under a code page 437 name",
         with_first([](entry_spec& e) { e.name = "\x9A" "BER\\F\x81R.TXT", e.file_crc = 1; }), test_entry,
         error::crc_mismatch, "CRC error in entry \u00DC" "BER/F\u00FC" "R.TXT at offset @E"},
        {"a CRC mismatch under a UTF-8 name", with_first([](entry_spec& e) { e.name = "caf\xC3\xA9", e.file_crc = 1; }),
         test_entry, error::crc_mismatch, "CRC error in entry caf\u00E9 at offset @E"},
        {"a CRC mismatch under a name with control characters",
         with_first([](entry_spec& e) { e.name = "a\x1B[2J\x7F" "b\tc", e.file_crc = 1; }), test_entry,
         error::crc_mismatch, "CRC error in entry a?[2J?b?c at offset @E"},
        {"a CRC mismatch under a UTF-8 name with a C1 control",
         with_first([](entry_spec& e) { e.name = "\xC3\xA9\xC2\x9B" "2J", e.file_crc = 1; }), test_entry,
         error::crc_mismatch, "CRC error in entry \u00E9?2J at offset @E"},
        {"an unsafe output name of bytes that form no UTF-8",
         with_first([](entry_spec& e) { e.name = "..\\\x9A\x1B"; }), extract_entry, error::unsafe_path,
         "Unsafe output name ../\uFFFD? for entry ../\u00DC?"},
    };
}

// The case's detail with its offsets filled in.
std::string expected_detail(const error_case& c, const oxv::archive& archive) {
    // Marks become the offsets the archive reports at the first entry; if entry_offset() were 20,
    // "at offset @E" would read "at offset 20".
    std::string detail = c.detail;
    const std::pair<std::string, std::int64_t> offsets[] = {
        {"@E", archive.entry_offset()}, {"@2", archive.following_offset()}, {"@S", std::int64_t(c.stored.size())}};
    for (const auto& [mark, offset] : offsets) {
        // Only the first occurrence of a mark is replaced, which is enough because each detail
        // holds at most one mark.
        if (const std::size_t at = detail.find(mark); at != std::string::npos) {
            detail.replace(at, mark.size(), std::to_string(offset));
        }
    }
    return detail;
}

// An error that ends the archive comes back from the next call, with the
// same detail; any other leaves the walk to go on to the next entry, and the
// success clears the detail.
TEST(error_kinds, ends_archive_and_the_detail_tell_what_failed_and_what_follows) {
    // One scratch directory, holding "taken", serves every case; the directory is opened once and
    // passed to each call.
    const scratch_directory scratch;
    write_file(scratch.path + "/taken", {'t'});
    oxv::extraction_directory directory;
    ASSERT_EQ(directory.open(scratch.path), error::none);
    for (const error_case& c : error_cases()) {
        // A fresh archive per case, so no error of an earlier case can carry over.
        oxv::archive archive;
        ASSERT_EQ(archive.open_memory(c.stored.data(), c.stored.size()), error::none) << c.what;
        bool found = false;
        // Stepping to the first entry must succeed and leave the detail empty, so any detail seen
        // later comes from the call under test.
        ASSERT_EQ(archive.next_entry(found), error::none) << c.what;
        EXPECT_STREQ(archive.error_string(), "") << c.what;
        // Worked out before the call, while entry_offset and following_offset still describe the
        // first entry.
        const std::string detail = expected_detail(c, archive);
        ASSERT_EQ(c.call(archive, directory), c.expected) << c.what;
        EXPECT_EQ(archive.error_string(), detail) << c.what;
        EXPECT_EQ(archive.system_error(), c.system_error) << c.what;
        // The next_entry call decides which kind of error this was: an ending error repeats, any
        // other lets the walk reach the second entry.
        const error later = archive.next_entry(found);
        if (oxv::ends_archive(c.expected)) {
            EXPECT_EQ(later, c.expected) << c.what << " ends the archive";
            EXPECT_EQ(archive.error_string(), detail) << c.what << " keeps its detail";
        } else {
            EXPECT_EQ(later, error::none) << c.what << " leaves the walk to go on";
            EXPECT_TRUE(found) << c.what;
            EXPECT_STREQ(archive.error_string(), "") << c.what;
            EXPECT_EQ(archive.system_error(), 0) << c.what;
        }
    }
    // ends_archive is also checked outside the cases: none does not end the archive, and a value
    // with no enumerator is treated as ending it.
    EXPECT_FALSE(oxv::ends_archive(error::none));
    EXPECT_TRUE(oxv::ends_archive(error(99))) << "a value that is no error";
}

// True only when the open succeeded and next_entry found an entry, so a lambda can open, step and
// decode in one expression and fall back to misuse otherwise.
bool at_first_entry(oxv::archive& archive, error opened) {
    bool found = false;
    return opened == error::none && archive.next_entry(found) == error::none && found;
}

// The system's cause of a failed open, read or write, with the errno kept.
TEST(error_detail, gives_the_system_cause_of_a_failed_open_read_or_write) {
    const scratch_directory scratch;
    const bytes stored = archive_of(first_entry());
    // Unlike error_case, these calls open the archive themselves, since the failure lies in the
    // open, the read or the write.
    const struct {
        const char* what;
        std::function<error(oxv::archive&)> call;
        error expected;
        std::string detail;
        int system_error;
    } cases[] = {
        {"a missing archive", [&](oxv::archive& a) { return a.open(scratch.path + "/missing.oxv"); },
         error::cannot_open, "Can't open the archive " + scratch.path + "/missing.oxv: No such file or directory",
         ENOENT},
        {"a missing archive whose name is no UTF-8",
         [&](oxv::archive& a) { return a.open(scratch.path + "/\xFF\x1B.oxv"); }, error::cannot_open,
         "Can't open the archive " + scratch.path + "/\uFFFD?.oxv: No such file or directory", ENOENT},
        {"a directory", [&](oxv::archive& a) { return a.open(scratch.path); }, error::cannot_open,
         "Can't open the archive " + scratch.path + ": Is a directory", EISDIR},
        {"a closed descriptor", [](oxv::archive& a) { return a.open_descriptor(-1); }, error::cannot_open,
         "Can't open the archive: Bad file descriptor", EBADF},
        {"a descriptor that cannot be read",
         [&](oxv::archive& a) {
             // Opening the directory as a descriptor succeeds; the archive then fails on its first
             // read at offset 0, so the code is read_failure with EISDIR rather than cannot_open.
             const int directory = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             const error opened = a.open_descriptor(directory);
             ::close(directory);
             return opened;
         },
         error::read_failure, "Can't read the archive at offset 0: Is a directory", EISDIR},
        {"a read that fails in the main header",
         [&](oxv::archive& a) { return a.open_source(std::make_unique<failing_source>(stored, 20)); },
         error::read_failure, "Can't read the archive at offset 20: Input/output error", EIO},
        {"a read that fails in an entry's data",
         [&](oxv::archive& a) {
             oxv::crc_check check;
             // Byte 3000 lies inside the first entry's 5000 stored bytes, so open and next_entry
             // succeed and only test meets the failure.
             const error opened = a.open_source(std::make_unique<failing_source>(stored, 3000));
             return at_first_entry(a, opened) ? a.test(check) : error::misuse;
         },
         error::read_failure, "Can't read the archive in entry first at offset 3000: Input/output error", EIO},
        {"a write to a full device",
         [&](oxv::archive& a) {
             // /dev/full accepts the open, and every write to it fails with ENOSPC.
             const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
             oxv::crc_check check;
             const error opened = a.open_memory(stored.data(), stored.size());
             const error result = at_first_entry(a, opened) ? a.extract_to_descriptor(full, check) : error::misuse;
             ::close(full);
             return result;
         },
         error::write_failure, "Can't write entry first: No space left on device", ENOSPC},
    };
    // Each case gets a fresh archive; the detail and errno are read from that archive after its
    // single call.
    for (const auto& c : cases) {
        oxv::archive archive;
        EXPECT_EQ(c.call(archive), c.expected) << c.what;
        EXPECT_EQ(archive.error_string(), c.detail) << c.what;
        EXPECT_EQ(archive.system_error(), c.system_error) << c.what;
    }
}

// A source that fails inside an entry's data, early or deep in them, is a
// read failure with its errno and the offset where the read stopped, whether
// the entry is stored or compressed and whether it is decoded whole or
// pulled; never a decoding error of bytes the source did not give.
TEST(error_detail, a_source_that_fails_inside_entry_data_is_a_read_failure_with_its_errno) {
    // Every method from 0 to highest_method is covered, so stored and compressed data both reach
    // the failing source.
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        const bytes stored = archive_of(api_entry("data", method, varied_data(90000, 3)));
        // This archive reads from memory and serves only to measure where the entry's data begin.
        oxv::archive whole;
        ASSERT_EQ(whole.open_memory(stored.data(), stored.size()), error::none);
        ASSERT_TRUE(at_first_entry(whole, error::none));
        // Data start where the next record starts minus the compressed size: a following_offset of
        // 1000 with a compressed_size of 400 puts the data at 600.
        const std::int64_t data = whole.following_offset() - std::int64_t(whole.entry().compressed_size);
        // One byte into the data is an early failure, half the compressed size a deep one.
        for (const std::int64_t into : {std::int64_t(1), std::int64_t(whole.entry().compressed_size / 2)}) {
            for (const bool pulled : {false, true}) {
                const std::size_t fail_at = std::size_t(data + into);
                oxv::archive archive;
                ASSERT_TRUE(
                    at_first_entry(archive, archive.open_source(std::make_unique<failing_source>(stored, fail_at))));
                error result;
                // Pulling reads 1000 bytes at a time until an error or an empty read; decoding
                // whole goes through test.
                if (pulled) {
                    std::uint8_t buffer[1000];
                    std::size_t got = 0;
                    while ((result = archive.read(buffer, sizeof buffer, got)) == error::none && got > 0) {
                    }
                } else {
                    oxv::crc_check check;
                    result = archive.test(check);
                }
                const std::string where = "method " + std::to_string(method) + ", " + std::to_string(into) +
                                          " bytes into the data" + (pulled ? ", pulled" : "");
                EXPECT_EQ(result, error::read_failure) << where;
                EXPECT_EQ(archive.error_string(), "Can't read the archive in entry data at offset " +
                                                      std::to_string(fail_at) + ": Input/output error")
                    << where;
                EXPECT_EQ(archive.system_error(), EIO) << where;
                bool found = true;
                // The failed read ends the archive, so the next step returns the same read_failure
                // instead of a header read from bytes the source never gave.
                EXPECT_EQ(archive.next_entry(found), error::read_failure) << where << ": the archive ended";
            }
        }
    }
}

// A source that gives the bytes up to a point, then throws: a
// std::system_error with EIO, or an exception that carries no errno.
class throwing_source final : public oxv::byte_source {
public:
    // stored holds the archive; throw_at is the offset from which every read throws; system picks
    // std::system_error over std::runtime_error.
    throwing_source(bytes stored, std::size_t throw_at, bool system)
        : bytes_(std::move(stored)), throw_at_(throw_at), system_(system) {}
    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        // Any read starting at or past throw_at_ throws, so a retry throws again.
        if (position_ >= throw_at_) {
            if (system_) throw std::system_error(EIO, std::generic_category(), "read");
            throw std::runtime_error("the connection dropped");
        }
        // The piece stops at throw_at_: from position 0 with throw_at_ 10 and count 4096, 10 bytes
        // come back and the next call throws.
        const std::size_t piece = std::min(count, throw_at_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, piece);
        position_ += piece;
        return std::ptrdiff_t(piece);
    }

private:
    bytes bytes_;
    std::size_t throw_at_;
    bool system_;
    // Bytes handed out so far, and the offset the next read starts from.
    std::size_t position_ = 0;
};

// A source's exception counts as a failed read: no exception leaves the
// archive, and it ends where the source threw, in a header or inside an
// entry's data, stored or compressed, with the errno a std::system_error
// carries. Every later call returns the failure; the walk never goes on
// past bytes the source did not give.
TEST(error_kinds, a_source_that_throws_ends_the_archive_where_it_threw) {
    // The second entry is method 4 with 90000 bytes, so the third place lands inside compressed
    // data.
    archive_spec plan;
    plan.entries = {api_entry("first", 0, varied_data(5000, 1)), api_entry("second", 4, varied_data(90000, 2)),
                    api_entry("third", 0, {'t'})};
    const bytes stored = build_archive(plan);
    // A memory-backed archive measures the offsets; the throwing archives are built from the same
    // bytes.
    oxv::archive probe;
    ASSERT_EQ(probe.open_memory(stored.data(), stored.size()), error::none);
    ASSERT_TRUE(at_first_entry(probe, error::none));
    const std::int64_t first_header = probe.entry_offset();
    const std::int64_t first_data = probe.following_offset() - std::int64_t(probe.entry().compressed_size);
    bool found = false;
    ASSERT_EQ(probe.next_entry(found), error::none);
    // Start of the second entry's data (following_offset minus compressed_size), plus half its
    // compressed size.
    const std::int64_t second_data = probe.following_offset() - std::int64_t(probe.entry().compressed_size) +
                                     std::int64_t(probe.entry().compressed_size / 2);
    // first_header + 10 falls inside the first entry's header, before any of its data.
    const std::pair<const char*, std::int64_t> places[] = {
        {"in an entry's header", first_header + 10},
        {"in stored data", first_data + 1000},
        {"in compressed data", second_data},
    };
    for (const auto& [place, at] : places) {
        for (const bool system : {false, true}) {
            const std::string what = std::string(place) + (system ? ", a system error" : ", an exception");
            oxv::archive archive;
            error ended = error::none;
            error after = error::none;
            // The try block turns an exception escaping any call into a test failure instead of a
            // crash of the test.
            try {
                ASSERT_EQ(archive.open_source(std::make_unique<throwing_source>(stored, std::size_t(at), system)),
                          error::none);
                // Walks and decodes every entry, stopping at the first error, so whatever the
                // place, the throw is met as an ended walk.
                for (;;) {
                    ended = archive.next_entry(found);
                    if (ended != error::none || !found) break;
                    oxv::crc_check check;
                    if ((ended = archive.test(check)) != error::none) break;
                }
                after = archive.next_entry(found);
            } catch (...) {
                ADD_FAILURE() << what << ": the exception left the archive";
            }
            EXPECT_EQ(ended, error::read_failure) << what;
            EXPECT_EQ(after, error::read_failure) << what << ": the archive ended";
            // Only a std::system_error carries an errno, EIO here; a std::runtime_error leaves
            // system_error() at 0.
            EXPECT_EQ(archive.system_error(), system ? EIO : 0) << what;
        }
    }
}

}  // namespace
