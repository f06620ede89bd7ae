// The C interface of oxv.h: null handles and arguments, opening failures that
// leave nothing to free, every header field, output names and their
// verdicts, and every way of reading an entry giving the bytes the C++
// interface gives.
#include "oxv/oxv.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "api_fixtures.hpp"
#include "enum_callers.h"
#include "support/cli_harness.hpp"

namespace {

// Deleter that lets std::unique_ptr close an archive. The test below shows that oxv_archive_close
// accepts null, so a handle left holding null after a failed open is harmless when destroyed.
struct archive_closer {
    void operator()(oxv_archive* archive) const { oxv_archive_close(archive); }
};
// Deleter for directory handles; oxv_directory_close is also shown to accept null.
struct directory_closer {
    void operator()(oxv_directory* directory) const { oxv_directory_close(directory); }
};
using archive_handle = std::unique_ptr<oxv_archive, archive_closer>;
using directory_handle = std::unique_ptr<oxv_directory, directory_closer>;

// Opens the bytes in memory. A failed open is recorded as a non-fatal failure, and the handle
// returned then holds null. The caller's next ASSERT_TRUE(next(...)) stops the test, because
// oxv_archive_next on null returns misuse and reports no entry.
archive_handle open_bytes(const bytes& archive) {
    oxv_archive* opened = nullptr;
    EXPECT_EQ(oxv_archive_open_memory(archive.data(), archive.size(), &opened), OXV_OK);
    return archive_handle(opened);
}

// Opens the directory and switches on creation of missing directories, so that stored paths such
// as dir/m0.bin can be written. oxv_directory_create_missing is called even when the open failed,
// which is fine because it tolerates a null handle. The detail test opens its directory without
// this switch in order to get ENOENT.
directory_handle open_directory(const std::string& path) {
    oxv_directory* opened = nullptr;
    EXPECT_EQ(oxv_directory_open(path.c_str(), &opened), OXV_OK);
    oxv_directory_create_missing(opened, 1);
    return directory_handle(opened);
}

// Any result other than OXV_OK is recorded as a failure and reads as false. A `while (next(a))`
// loop therefore stops both at the end of the archive and on an error.
bool next(oxv_archive* archive) {
    int found = 0;
    EXPECT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    return found != 0;
}

// Sink for oxv_archive_extract_to_function. The context must point to a `bytes`, and each piece is
// appended in order. Returning nonzero accepts the piece; the refusing lambdas elsewhere return 0,
// and that yields OXV_WRITE_FAILURE.
int collect(void* context, const unsigned char* piece, size_t count) {
    static_cast<bytes*>(context)->insert(static_cast<bytes*>(context)->end(), piece, piece + count);
    return 1;
}

// Each call passes a null handle, or a valid handle with one null required argument, and must
// return OXV_MISUSE. A valid handle with a current entry is used where possible, so that only the
// named argument can be the reason for the refusal.
TEST(c_api, null_handles_and_arguments_are_misuse) {
    const bytes stored = mixed_archive(1, 100);
    const archive_handle archive = open_bytes(stored);
    oxv_archive* a = archive.get();
    // The archive is positioned on its first entry, so the calls below that pass `a` are refused
    // only because of their other null argument.
    ASSERT_TRUE(next(a));
    unsigned char* data = nullptr;
    size_t size = 0;
    int found = 0;
    const char* name = nullptr;
    const std::function<oxv_error()> misuses[] = {
        [&] { return oxv_archive_open("x", nullptr); },
        [&] { return oxv_archive_open_memory(stored.data(), stored.size(), nullptr); },
        [&] { return oxv_archive_open_descriptor(0, nullptr); },
        [&] { return oxv_archive_next(nullptr, &found); },
        [&] { return oxv_archive_next(a, nullptr); },
        [&] { return oxv_archive_output_name(nullptr, OXV_NAME_BARE, &name); },
        [&] { return oxv_archive_output_name(a, OXV_NAME_BARE, nullptr); },
        [&] { return oxv_archive_entry_support(nullptr); },
        [&] { return oxv_archive_skip(nullptr); },
        [&] { return oxv_archive_test(nullptr, nullptr); },
        [&] { return oxv_archive_extract_to_descriptor(nullptr, 1, nullptr); },
        [&] { return oxv_archive_extract_to_descriptor(a, -1, nullptr); },
        [&] { return oxv_archive_extract_to_memory(nullptr, &data, &size, nullptr); },
        [&] { return oxv_archive_extract_to_memory(a, nullptr, &size, nullptr); },
        [&] { return oxv_archive_extract_to_memory(a, &data, nullptr, nullptr); },
        [&] { return oxv_archive_extract_to_function(nullptr, collect, nullptr, nullptr); },
        [&] { return oxv_archive_extract_to_function(a, nullptr, nullptr, nullptr); },
        [&] { return oxv_archive_extract_file(nullptr, nullptr, OXV_NAME_BARE, nullptr); },
        [&] { return oxv_archive_extract_file(a, nullptr, OXV_NAME_BARE, nullptr); },
        [&] { return oxv_directory_check(nullptr, "x"); },
    };
    // The case index is printed so that a failure names the lambda that misbehaved.
    for (std::size_t i = 0; i < std::size(misuses); ++i) EXPECT_EQ(misuses[i](), OXV_MISUSE) << "case " << i;
    // Functions that return a pointer report a null handle by returning null instead of an error
    // code.
    EXPECT_EQ(oxv_archive_main_header(nullptr), nullptr);
    EXPECT_EQ(oxv_archive_entry(nullptr), nullptr);
    // These calls return nothing, so the checks pass just by returning without crashing on null.
    oxv_archive_close(nullptr);
    oxv_directory_close(nullptr);
    oxv_directory_create_missing(nullptr, 1);
    oxv_archive_set_progress(nullptr, nullptr, nullptr);
    oxv_free(nullptr);

    // The first test succeeds, which proves that none of the refused calls consumed the entry's
    // data. The second test is misuse because an entry's data can be read only once.
    EXPECT_EQ(oxv_archive_test(a, nullptr), OXV_OK) << "no misuse above touched the entry's data";
    EXPECT_EQ(oxv_archive_test(a, nullptr), OXV_MISUSE) << "the data are read once";
    // Steps through the remaining entries to the end of the archive.
    while (next(a)) {
    }
    EXPECT_EQ(oxv_archive_entry(a), nullptr) << "no entry at the end";
    // With no current entry, asking for an output name is misuse.
    EXPECT_EQ(oxv_archive_output_name(a, OXV_NAME_BARE, &name), OXV_MISUSE);
}

// output_name_in_form and extract_file_in_form take the form as a plain int. This lets values that
// match no enumerator reach the C interface, and they must be refused without touching the name or
// the data.
TEST(c_api, enum_values_without_an_enumerator_are_misuse) {
    const scratch_directory scratch;
    const bytes stored = mixed_archive(1, 100);
    const archive_handle archive = open_bytes(stored);
    const directory_handle directory = open_directory(scratch.path);
    ASSERT_TRUE(next(archive.get()));
    for (const int form : {-1, 2, 1000}) {
        const char* name = nullptr;
        EXPECT_EQ(output_name_in_form(archive.get(), form, &name), OXV_MISUSE) << form;
        // On misuse the name pointer must still be null after the call.
        EXPECT_EQ(name, nullptr) << form;
        EXPECT_EQ(extract_file_in_form(archive.get(), directory.get(), form), OXV_MISUSE) << form;
    }
    const char* name = nullptr;
    EXPECT_EQ(output_name_in_form(archive.get(), OXV_NAME_STORED_PATH, &name), OXV_OK);
    // The first entry of mixed_archive(1, 100) has this stored path and holds varied_data(100, 1),
    // as the read-back below checks.
    EXPECT_STREQ(name, "dir/m0.bin");
    EXPECT_EQ(extract_file_in_form(archive.get(), directory.get(), OXV_NAME_STORED_PATH), OXV_OK)
        << "the misuses left the data unread";
    EXPECT_EQ(read_file(scratch.path + "/dir/m0.bin"), varied_data(100, 1));
}

// Every failing open must return its error and also set the out pointer to null, so the caller has
// nothing to close.
TEST(c_api, a_failed_open_leaves_nothing) {
    const scratch_directory scratch;
    const std::string missing = scratch.path + "/missing";
    const bytes not_archive(100, 'x');
    int sentinel = 0;  // a stale pointer each failure must clear
    const struct {
        const char* failure;
        oxv_error result;
        std::function<oxv_error(oxv_archive**)> open;
    } archive_failures[] = {
        {"no path", OXV_MISUSE, [](oxv_archive** a) { return oxv_archive_open(nullptr, a); }},
        {"a missing file", OXV_CANNOT_OPEN, [&](oxv_archive** a) { return oxv_archive_open(missing.c_str(), a); }},
        {"a directory", OXV_CANNOT_OPEN, [&](oxv_archive** a) { return oxv_archive_open(scratch.path.c_str(), a); }},
        {"a bad descriptor", OXV_CANNOT_OPEN, [](oxv_archive** a) { return oxv_archive_open_descriptor(-1, a); }},
        {"no bytes", OXV_MISUSE, [](oxv_archive** a) { return oxv_archive_open_memory(nullptr, 1, a); }},
        {"no archive", OXV_NOT_AN_ARCHIVE,
         [&](oxv_archive** a) { return oxv_archive_open_memory(not_archive.data(), not_archive.size(), a); }},
        {"nothing", OXV_NOT_AN_ARCHIVE, [](oxv_archive** a) { return oxv_archive_open_memory(nullptr, 0, a); }},
    };
    for (const auto& failure : archive_failures) {
        // The out pointer is preset to a non-null address. An open that returned without writing
        // it would then fail the null check that follows.
        oxv_archive* archive = reinterpret_cast<oxv_archive*>(&sentinel);
        EXPECT_EQ(failure.open(&archive), failure.result) << failure.failure;
        EXPECT_EQ(archive, nullptr) << failure.failure;
    }
    for (const char* path : {static_cast<const char*>(nullptr), missing.c_str()}) {
        oxv_directory* directory = reinterpret_cast<oxv_directory*>(&sentinel);
        // A null path is misuse; a path that names nothing is OXV_CANNOT_OPEN.
        EXPECT_EQ(oxv_directory_open(path, &directory), path == nullptr ? OXV_MISUSE : OXV_CANNOT_OPEN);
        EXPECT_EQ(directory, nullptr) << (path == nullptr ? "no path" : path);
    }
    // A null out pointer is misuse even when the path is valid.
    EXPECT_EQ(oxv_directory_open(missing.c_str(), nullptr), OXV_MISUSE);

    oxv_archive* archive = nullptr;

    // A real archive file is opened through a descriptor, to check who owns that descriptor after
    // the handle is closed.
    const bytes archive_bytes = mixed_archive(1, 10);
    write_file(scratch.path + "/arc.oxv", archive_bytes);
    const int descriptor = open((scratch.path + "/arc.oxv").c_str(), O_RDONLY);
    ASSERT_EQ(oxv_archive_open_descriptor(descriptor, &archive), OXV_OK);
    oxv_archive_close(archive);
    // F_GETFD returns -1 on a closed descriptor, so success here means closing the archive left
    // the caller's descriptor open.
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1) << "the caller's descriptor stays open";
    close(descriptor);
}

// Builds a main header and two entries with distinct values in every field. Each oxv_header is
// then compared against the header the C++ oxv::archive reads from the same bytes.
TEST(c_api, headers_carry_every_field) {
    archive_spec plan;
    plan.main_header = api_entry("MAIN.OXV", 2, {});
    plan.main_header.comment = "archive comment";
    entry_spec full = api_entry("dir/sub/file.txt", 3, bytes(40, 'z'));
    full.flags = oxv::flag_path_slashes;
    full.file_type = 1;
    full.maker_version = 11;
    full.needed_version = 2;
    full.access_mode = 0x21;
    full.host_data = 0x1234;
    full.comment = "entry comment";
    // The 0xC9 byte with bit 7 cleared is 0x49, the letter I. This is why the expected stored name
    // is NI.TXT. The name offset of 200 lies beyond this 6-byte name, so the bare name comes out
    // empty.
    entry_spec foreign = api_entry("N\xC9.TXT", 0, {});
    foreign.host_os = 2;
    foreign.name_offset = 200;
    plan.entries = {full, foreign};
    const bytes stored = build_archive(plan);

    const archive_handle archive = open_bytes(stored);
    oxv::archive reference;
    ASSERT_EQ(reference.open_memory(stored.data(), stored.size()), oxv::error::none);
    // Compares every field of the C header with the C++ one. The bare name is a method on the C++
    // side and a field on the C side.
    const auto same_fields = [](const oxv_header& c, const oxv::entry_header& cpp) {
        EXPECT_EQ(c.basic_size, cpp.basic_size);
        EXPECT_EQ(c.first_size, cpp.first_size);
        EXPECT_EQ(c.maker_version, cpp.maker_version);
        EXPECT_EQ(c.needed_version, cpp.needed_version);
        EXPECT_EQ(c.host_os, cpp.host_os);
        EXPECT_EQ(c.flags, cpp.flags);
        EXPECT_EQ(c.method, cpp.method);
        EXPECT_EQ(c.file_type, cpp.file_type);
        EXPECT_EQ(c.stamp, cpp.stamp);
        EXPECT_EQ(c.compressed_size, cpp.compressed_size);
        EXPECT_EQ(c.original_size, cpp.original_size);
        EXPECT_EQ(c.file_crc, cpp.file_crc);
        EXPECT_EQ(c.name_offset, cpp.name_offset);
        EXPECT_EQ(c.access_mode, cpp.access_mode);
        EXPECT_EQ(c.host_data, cpp.host_data);
        EXPECT_EQ(c.stored_name, cpp.stored_name);
        EXPECT_EQ(c.bare_name, cpp.bare_name());
        EXPECT_EQ(c.comment, cpp.comment);
    };
    // The C and C++ main headers are compared right after opening, before either walk has started.
    const oxv_header* main = oxv_archive_main_header(archive.get());
    same_fields(*main, reference.archive_header());
    EXPECT_STREQ(main->comment, "archive comment");

    bool found = false;
    ASSERT_TRUE(next(archive.get()));
    // The C++ reader is advanced in step with the C handle, so that both compare the same entry.
    ASSERT_EQ(reference.next_entry(found), oxv::error::none);
    const oxv_header* entry = oxv_archive_entry(archive.get());
    same_fields(*entry, reference.entry());
    // The entry was given with slashes and flag_path_slashes, but the stored name reads back with
    // backslashes.
    EXPECT_STREQ(entry->stored_name, "dir\\sub\\file.txt");
    EXPECT_STREQ(entry->bare_name, "file.txt");
    EXPECT_EQ(entry->method, 3);
    EXPECT_EQ(entry->host_data, 0x1234);
    EXPECT_EQ(entry->original_size, 40u);

    ASSERT_TRUE(next(archive.get()));
    ASSERT_EQ(reference.next_entry(found), oxv::error::none);
    entry = oxv_archive_entry(archive.get());
    same_fields(*entry, reference.entry());
    EXPECT_STREQ(entry->stored_name, "NI.TXT") << "bit 7 cleared for another host";
    EXPECT_STREQ(entry->bare_name, "") << "name offset past the name";
    // Moving to later entries keeps the main header at the same address.
    EXPECT_EQ(oxv_archive_main_header(archive.get()), main) << "the main header stays";
}

TEST(c_api, output_names_and_their_verdicts_below_a_directory) {
    const scratch_directory scratch;
    // `link` points at the root directory, so a path through it would leave the extraction
    // directory. `taken` already exists, so writing it would replace a file.
    std::filesystem::create_directory_symlink("/", scratch.path + "/link");
    write_file(scratch.path + "/taken", {1});
    const struct {
        const char* stored;
        const char* bare;
        const char* path;
        oxv_error verdict;  // of the path
    } cases[] = {
        {"C:\\dir\\new.txt", "new.txt", "dir/new.txt", OXV_OK},
        {"\\\\up\\..\\x", "x", "up/../x", OXV_UNSAFE_PATH},
        {"link\\x", "x", "link/x", OXV_UNSAFE_PATH},
        {"taken", "taken", "taken", OXV_OUTPUT_EXISTS},
    };
    archive_spec plan;
    // One entry per case, each holding the single byte 'd', in the same order as the cases.
    for (const auto& c : cases) plan.entries.push_back(api_entry(c.stored, 0, {'d'}));
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    const directory_handle directory = open_directory(scratch.path);
    for (const auto& c : cases) {
        ASSERT_TRUE(next(archive.get()));
        const char* name = nullptr;
        ASSERT_EQ(oxv_archive_output_name(archive.get(), OXV_NAME_BARE, &name), OXV_OK);
        EXPECT_STREQ(name, c.bare);
        ASSERT_EQ(oxv_archive_output_name(archive.get(), OXV_NAME_STORED_PATH, &name), OXV_OK);
        EXPECT_STREQ(name, c.path);
        // The directory check and the extraction of the same stored path must agree on the
        // verdict.
        EXPECT_EQ(oxv_directory_check(directory.get(), name), c.verdict) << c.stored;
        EXPECT_EQ(oxv_archive_extract_file(archive.get(), directory.get(), OXV_NAME_STORED_PATH, nullptr),
                  c.verdict)
            << c.stored;
    }
    // Only the first case, whose verdict is OXV_OK, writes a file.
    EXPECT_EQ(read_file(scratch.path + "/dir/new.txt"), bytes{'d'});
    EXPECT_EQ(read_file(scratch.path + "/taken"), bytes{1}) << "nothing replaced";
}

// Names that begin with a slash, including a doubled slash and a lone slash, must be refused by
// the C check, by the C++ check and by oxv::output_file::create. This holds even though both
// directories are allowed to create missing directories.
TEST(c_api, absolute_names_are_unsafe_in_both_interfaces) {
    const scratch_directory scratch;
    const directory_handle directory = open_directory(scratch.path);
    oxv::extraction_directory cpp_directory;
    ASSERT_EQ(cpp_directory.open(scratch.path), oxv::error::none);
    cpp_directory.create_missing_directories(true);
    for (const char* name : {"/etc/passwd", "/new", "//twice/new", "/"}) {
        EXPECT_EQ(oxv_directory_check(directory.get(), name), OXV_UNSAFE_PATH) << name;
        EXPECT_EQ(cpp_directory.check(name), oxv::error::unsafe_path) << name;
        oxv::output_file file;
        EXPECT_EQ(file.create(cpp_directory, name), oxv::error::unsafe_path) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "nothing made below the directory either";
}

// One reading of the current entry's data; the bytes it gave, if any.
using reading = std::function<oxv_error(oxv_archive*, bytes&, oxv_crc_check&)>;

// The library hands back a buffer that this function copies into `data` and then releases with
// oxv_free. `data` is only assigned when a buffer came back, so a failure leaves it as it was. The
// refusal test shows that a failure sets the buffer to null and the size to zero.
oxv_error read_to_memory(oxv_archive* archive, bytes& data, oxv_crc_check& check) {
    unsigned char* buffer = nullptr;
    size_t size = 0;
    const oxv_error result = oxv_archive_extract_to_memory(archive, &buffer, &size, &check);
    if (buffer != nullptr) data.assign(buffer, buffer + size);
    oxv_free(buffer);
    return result;
}

// Reads each entry of one archive through memory, a callback, a descriptor and a file below the
// directory. The bytes and the computed CRC must match what `expected` holds for that entry.
TEST(c_api, every_reading_gives_the_bytes_and_checks_of_the_cpp_interface) {
    const bytes stored = mixed_archive(4, 50000);
    const auto expected = extract_all(stored);
    const scratch_directory scratch;
    const directory_handle directory = open_directory(scratch.path);
    const struct {
        const char* form;
        reading read;
    } forms[] = {
        {"memory", read_to_memory},
        {"function", [](oxv_archive* archive, bytes& data, oxv_crc_check& check) {
             return oxv_archive_extract_to_function(archive, collect, &data, &check);
         }},
        {"descriptor", [&](oxv_archive* archive, bytes& data, oxv_crc_check& check) {
             // The output file is truncated on every open, so each entry's bytes start from an
             // empty file.
             const std::string path = scratch.path + "/out";
             const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             const oxv_error result = oxv_archive_extract_to_descriptor(archive, descriptor, &check);
             close(descriptor);
             data = read_file(path);
             return result;
         }},
        {"file", [&](oxv_archive* archive, bytes& data, oxv_crc_check& check) {
             const char* name = nullptr;
             EXPECT_EQ(oxv_archive_output_name(archive, OXV_NAME_STORED_PATH, &name), OXV_OK);
             // The file lands at the entry's stored path below the scratch directory. It is
             // removed after reading, because a later entry with the same name would otherwise be
             // refused as OXV_OUTPUT_EXISTS.
             const std::string path = scratch.path + "/" + name;
             const oxv_error result = oxv_archive_extract_file(archive, directory.get(), OXV_NAME_STORED_PATH, &check);
             data = read_file(path);
             std::filesystem::remove(path);
             return result;
         }},
    };
    for (const auto& form : forms) {
        // A fresh handle is opened for each form, because an entry's data can be read only once
        // per walk.
        const archive_handle archive = open_bytes(stored);
        for (const extracted_entry& entry : expected) {
            ASSERT_TRUE(next(archive.get()));
            ASSERT_EQ(oxv_archive_entry(archive.get())->stored_name, entry.name);
            bytes data;
            // Zeroed so that a form which never fills the check cannot match the stored CRC by
            // accident.
            oxv_crc_check check{};
            EXPECT_EQ(form.read(archive.get(), data, check), OXV_OK) << form.form << " " << entry.name;
            EXPECT_EQ(data, entry.data) << form.form << " " << entry.name;
            EXPECT_EQ(check.computed, oxv_archive_entry(archive.get())->file_crc) << form.form;
        }
        // Each walk must end exactly after the expected entries.
        EXPECT_FALSE(next(archive.get()));
    }
}

// Covers three cases. A CRC mismatch still delivers the data and keeps the entry. An unsupported
// method is refused before any output. A refused write ends the walk and stops progress reporting
// once it is switched off.
TEST(c_api, refusals_mismatches_and_progress) {
    archive_spec plan;
    // 70000 bytes with method 1 and a stored CRC that the data will not match.
    entry_spec damaged = api_entry("damaged", 1, varied_data(70000, 5));
    damaged.file_crc = 0x12345678;
    entry_spec unsupported = api_entry("unsupported", 9, {'x'});
    plan.entries = {damaged, unsupported, api_entry("refused", 0, {'y'})};
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    oxv_archive* a = archive.get();

    int steps = 0;
    // A capture-less lambda converts to the plain function pointer the C interface takes. Its
    // context is the `steps` counter.
    oxv_archive_set_progress(a, [](void* count) { ++*static_cast<int*>(count); }, &steps);
    ASSERT_TRUE(next(a));
    bytes data;
    oxv_crc_check check{};
    EXPECT_EQ(read_to_memory(a, data, check), OXV_CRC_MISMATCH);
    EXPECT_NE(oxv_archive_entry(a), nullptr) << "a mismatch ends no walk";
    EXPECT_EQ(data, damaged.data) << "the bytes came out all the same";
    EXPECT_EQ(check.stored, 0x12345678u);
    EXPECT_NE(check.computed, check.stored);
    // 70000 bytes span two full 26 KiB (26624-byte) steps: 26624 × 2 = 53248, and the remaining
    // 16752 bytes are less than a third step. Together with the call before the data, that gives
    // at least 3 calls.
    EXPECT_GE(steps, 3) << "before the data and after each 26 KiB";
    const int counted = steps;
    // Passing null switches progress reporting off. The final check confirms that no further calls
    // arrive.
    oxv_archive_set_progress(a, nullptr, nullptr);

    ASSERT_TRUE(next(a));
    EXPECT_EQ(oxv_archive_entry_support(a), OXV_UNSUPPORTED_METHOD);
    // The buffer is preset to a non-null address and the size to 1, so the checks below can see
    // that the failure cleared both.
    unsigned char* buffer = reinterpret_cast<unsigned char*>(&steps);
    size_t size = 1;
    EXPECT_EQ(oxv_archive_extract_to_memory(a, &buffer, &size, nullptr), OXV_UNSUPPORTED_METHOD);
    EXPECT_NE(oxv_archive_entry(a), nullptr);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);

    ASSERT_TRUE(next(a));
    const auto refuse = [](void*, const unsigned char*, size_t) { return 0; };
    // The callback refuses the first piece by returning 0, and the extraction reports a write
    // failure.
    EXPECT_EQ(oxv_archive_extract_to_function(a, refuse, nullptr, nullptr), OXV_WRITE_FAILURE);
    int found = 1;
    // After a write failure the archive keeps returning that error. oxv_archive_next also sets
    // `found` to 0, which is why `found` starts at 1.
    EXPECT_EQ(oxv_archive_next(a, &found), OXV_WRITE_FAILURE) << "the archive stays unreadable";
    EXPECT_EQ(found, 0);
    EXPECT_EQ(oxv_archive_entry(a), nullptr);
    EXPECT_EQ(steps, counted) << "no progress once turned off";
}

// For each error that ends the walk, the current entry disappears, output names become misuse, and
// oxv_archive_skip returns the same ending error.
TEST(c_api, an_error_that_ends_the_walk_leaves_no_entry) {
    archive_spec plan;
    plan.entries = {api_entry("cut", 0, varied_data(5000, 3))};
    bytes truncated = build_archive(plan);
    truncated.resize(truncated.size() - 2000);  // within the entry's data
    const struct {
        const char* failure;
        const bytes stored;
        // Plain function pointers are enough because none of the readers capture anything.
        oxv_error (*read)(oxv_archive*);
        oxv_error result;
    } failures[] = {
        {"damaged data", truncated, [](oxv_archive* a) { return oxv_archive_test(a, nullptr); }, OXV_READ_FAILURE},
        {"a refused write", mixed_archive(1, 100),
         [](oxv_archive* a) {
             // The inner capture-less lambda converts to the callback type. It refuses every
             // piece.
             return oxv_archive_extract_to_function(
                 a, [](void*, const unsigned char*, size_t) { return 0; }, nullptr, nullptr);
         },
         OXV_WRITE_FAILURE},
    };
    for (const auto& failure : failures) {
        const archive_handle archive = open_bytes(failure.stored);
        ASSERT_TRUE(next(archive.get())) << failure.failure;
        EXPECT_EQ(failure.read(archive.get()), failure.result) << failure.failure;
        EXPECT_EQ(oxv_archive_entry(archive.get()), nullptr) << failure.failure;
        const char* name = nullptr;
        EXPECT_EQ(oxv_archive_output_name(archive.get(), OXV_NAME_BARE, &name), OXV_MISUSE) << failure.failure;
        // Skipping after the walk ended returns the stored error again instead of misuse.
        EXPECT_EQ(oxv_archive_skip(archive.get()), failure.result) << failure.failure;
    }
}

// The C classifier is the C++ one, and a handle keeps its entry exactly when
// the error does not end the archive.
TEST(c_api, an_error_ends_the_archive_as_the_classifier_says) {
    // Walks every code from OXV_OK through one past OXV_MISUSE. The C and C++ classifiers must
    // also agree on a value that lies beyond that range.
    for (int code = OXV_OK; code <= OXV_MISUSE + 1; ++code) {
        EXPECT_EQ(oxv_error_ends_archive(oxv_error(code)) != 0, oxv::ends_archive(oxv::error(code))) << code;
    }
    entry_spec mismatched = api_entry("mismatched", 0, {'m'});
    mismatched.file_crc = 1;
    archive_spec plan;
    plan.entries = {mismatched, api_entry("refused", 0, {'r'})};
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    ASSERT_TRUE(next(archive.get()));
    // A CRC mismatch does not end the walk: the entry stays current and the next call finds the
    // second entry.
    const oxv_error checked = oxv_archive_test(archive.get(), nullptr);
    EXPECT_EQ(checked, OXV_CRC_MISMATCH);
    EXPECT_EQ(oxv_error_ends_archive(checked), 0);
    EXPECT_NE(oxv_archive_entry(archive.get()), nullptr) << "the entry stays current";
    ASSERT_TRUE(next(archive.get()));
    // A refused write ends the walk, so the classifier returns 1 and no entry is left.
    const oxv_error refused = oxv_archive_extract_to_function(
        archive.get(), [](void*, const unsigned char*, size_t) { return 0; }, nullptr, nullptr);
    EXPECT_EQ(refused, OXV_WRITE_FAILURE);
    EXPECT_EQ(oxv_error_ends_archive(refused), 1);
    EXPECT_EQ(oxv_archive_entry(archive.get()), nullptr) << "the walk ended";
}

// The detail of the last failure through the C interface: an entry's error
// and its output's errno, cleared by a success, and a failed write's errno,
// kept while the archive returns its error again. Nothing for a null handle.
TEST(c_api, the_detail_and_errno_of_the_last_failure) {
    // A null handle gives an empty detail string and an errno of 0.
    EXPECT_STREQ(oxv_archive_error_string(nullptr), "");
    EXPECT_EQ(oxv_archive_errno(nullptr), 0);
    const scratch_directory scratch;
    oxv_directory* opened = nullptr;
    ASSERT_EQ(oxv_directory_open(scratch.path.c_str(), &opened), OXV_OK);
    const directory_handle directory(opened);  // it makes no missing directories
    entry_spec mismatched = api_entry("mismatched", 0, {'m'});
    mismatched.file_crc = 1;
    archive_spec plan;
    // The entry stored as missing\file needs a subdirectory that does not exist. Because this
    // directory handle creates no missing directories, extraction fails with ENOENT.
    plan.entries = {mismatched, api_entry("missing\\file", 0, {'f'}), api_entry("next", 0, {'n'}),
                    api_entry("written", 0, {'w'})};
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    EXPECT_STREQ(oxv_archive_error_string(archive.get()), "");

    ASSERT_TRUE(next(archive.get()));
    EXPECT_EQ(oxv_archive_test(archive.get(), nullptr), OXV_CRC_MISMATCH);
    EXPECT_TRUE(
        std::string(oxv_archive_error_string(archive.get())).starts_with("CRC error in entry mismatched at offset "))
        << oxv_archive_error_string(archive.get());
    EXPECT_EQ(oxv_archive_errno(archive.get()), 0);

    // Moving to the next entry succeeds and clears the CRC detail.
    ASSERT_TRUE(next(archive.get()));
    EXPECT_STREQ(oxv_archive_error_string(archive.get()), "") << "a success clears it";
    EXPECT_EQ(oxv_archive_extract_file(archive.get(), directory.get(), OXV_NAME_STORED_PATH, nullptr), OXV_CANNOT_OPEN);
    EXPECT_STREQ(oxv_archive_error_string(archive.get()),
                 "Can't create missing/file for entry missing/file: No such file or directory");
    EXPECT_EQ(oxv_archive_errno(archive.get()), ENOENT);

    // The entry named next is passed over without reading its data, which reaches the entry named
    // written.
    ASSERT_TRUE(next(archive.get()));
    ASSERT_TRUE(next(archive.get()));
    // Every write to /dev/full fails with ENOSPC, so this is a dependable write failure.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(oxv_archive_extract_to_descriptor(archive.get(), full, nullptr), OXV_WRITE_FAILURE);
    close(full);
    const char* const detail = "Can't write entry written: No space left on device";
    EXPECT_STREQ(oxv_archive_error_string(archive.get()), detail);
    EXPECT_EQ(oxv_archive_errno(archive.get()), ENOSPC);
    int found = 1;
    // The write failure ended the walk. oxv_archive_next returns it again, and the detail and
    // errno from the failed write stay the same.
    EXPECT_EQ(oxv_archive_next(archive.get(), &found), OXV_WRITE_FAILURE);
    EXPECT_STREQ(oxv_archive_error_string(archive.get()), detail) << "kept while the archive returns its error";
    EXPECT_EQ(oxv_archive_errno(archive.get()), ENOSPC);
}

// The results of two calls in a child process whose address space is capped
// `margin` bytes above what it uses: the first with the heap's free blocks
// taken too when `take_free_blocks`, so that any allocation fails, the
// second once they were given back.
std::pair<oxv_error, oxv_error> in_little_memory(rlim_t margin, bool take_free_blocks,
                                                 const std::function<oxv_error()>& during,
                                                 const std::function<oxv_error()>& after) {
    // The child writes both results into this pipe for the parent to read.
    int results[2];
    // If the pipe cannot be made, two OXV_OK results come back, and the caller's expectations then
    // fail.
    if (pipe(results) != 0) return {OXV_OK, OXV_OK};
    // The child works on its own copy of the process, so whatever the calls do to an archive there
    // leaves the parent's handle unchanged.
    const pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        // The first field of /proc/self/statm is the total program size in pages.
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(1);
        // The cap is the current size plus the margin. For example, 10000 pages of 4096 bytes with
        // an 8 MiB margin gives 40960000 + 8388608 bytes.
        const rlim_t cap = rlim_t(pages) * sysconf(_SC_PAGESIZE) + margin;
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
        void* taken = nullptr;  // each block holds the one taken before it
        // Allocates blocks of 1 MiB, then 4 KiB, 64 bytes and one pointer, each until malloc
        // fails. The smaller sizes use up the free pieces the larger ones leave. Each block stores
        // the previous block's address in its first word, so the smallest block must hold one
        // pointer.
        for (const std::size_t size : {std::size_t(1) << 20, std::size_t(1) << 12, std::size_t(64), sizeof(void*)}) {
            while (take_free_blocks) {
                void* const block = std::malloc(size);
                if (block == nullptr) break;
                *static_cast<void**>(block) = taken;
                taken = block;
            }
        }
        // Runs while the address space is capped, and with the free blocks held when
        // take_free_blocks is set.
        const oxv_error first = during();
        while (taken != nullptr) std::free(std::exchange(taken, *static_cast<void**>(taken)));
        // Runs after the held blocks have been freed by following their chain of links.
        const oxv_error outcome[2] = {first, after()};
        // _exit ends the child without running the parent's test teardown. The parent only looks
        // at what arrives through the pipe.
        _exit(write(results[1], outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    close(results[1]);
    oxv_error outcome[2] = {OXV_OK, OXV_OK};
    // A short read, for example after the child crashed, gives two OXV_OK results, which the
    // caller's expectations reject.
    const bool complete = read(results[0], outcome, sizeof outcome) == sizeof outcome;
    close(results[0]);
    // Reaps the child; its exit status is not inspected.
    waitpid(child, nullptr, 0);
    return complete ? std::pair{outcome[0], outcome[1]} : std::pair{OXV_OK, OXV_OK};
}

// Extracting a decoded size of 0x7FFFFFFF bytes into memory must fail with OXV_OUT_OF_MEMORY under
// the cap. The next step of the walk must return that same error, because the archive keeps it.
TEST(c_api, running_out_of_memory_is_the_error_the_archive_keeps) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
#endif
    archive_spec plan;
    entry_spec zeros = api_entry("zeros", 4, {});
    zeros.raw_data = bytes(16, 0);
    // Sixteen zero bytes of method-4 data are declared to decode to 0x7FFFFFFF bytes, far more
    // than the memory buffer can grow to under the cap.
    zeros.original_size = 0x7FFFFFFF;  // zero bits decode as zero bytes, for a while
    plan.entries = {zeros, api_entry("next", 0, {'n'})};
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    ASSERT_TRUE(next(archive.get()));
    // The growing buffer's reallocation fails within 8 MiB more.
    const auto [extracted, next_call] = in_little_memory(
        8u << 20, false,
        [&] {
            unsigned char* data = nullptr;
            size_t size = 0;
            return oxv_archive_extract_to_memory(archive.get(), &data, &size, nullptr);
        },
        [&] {
            int found = 0;
            return oxv_archive_next(archive.get(), &found);
        });
    EXPECT_EQ(extracted, OXV_OUT_OF_MEMORY);
    EXPECT_EQ(next_call, OXV_OUT_OF_MEMORY);
}

// Out of memory in a call's own copy ends the archive as in a decode, as
// oxv_error_ends_archive says; a call that takes no archive leaves it be.
TEST(c_api, running_out_of_memory_for_a_name_ends_the_archive_as_documented) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
#endif
    // This test relies on out-of-memory being classified as an error that ends the archive.
    ASSERT_EQ(oxv_error_ends_archive(OXV_OUT_OF_MEMORY), 1);
    archive_spec plan;
    // The long stored path needs its own allocation for the output name. With a margin of 0 and
    // every free block taken, that allocation fails.
    const std::string long_name = "directory\\" + std::string(200, 'n');
    plan.entries = {api_entry(long_name, 0, {'a'}), api_entry("next", 0, {'b'})};
    const bytes stored = build_archive(plan);
    const archive_handle archive = open_bytes(stored);
    oxv_archive* a = archive.get();
    ASSERT_TRUE(next(a));
    const auto [named, then] = in_little_memory(0, true,
        [&] {
            const char* name = nullptr;
            return oxv_archive_output_name(a, OXV_NAME_STORED_PATH, &name);
        },
        [&] {
            int found = 0;
            const oxv_error stepped = oxv_archive_next(a, &found);
            const bool told = std::strcmp(oxv_archive_error_string(a), "Out of memory") == 0;
            // Returns the stepped result only when the entry is gone and the detail reads Out of
            // memory. Otherwise it returns OXV_MISUSE, so that the expectation below fails.
            return oxv_archive_entry(a) == nullptr && told ? stepped : OXV_MISUSE;
        });
    EXPECT_EQ(named, OXV_OUT_OF_MEMORY);
    EXPECT_EQ(then, OXV_OUT_OF_MEMORY) << "the next call returns it again, with no entry and its text";

    // A new child starts from the parent's handle, which the first child left untouched, so the
    // long-named entry is still current.
    const auto [copied, walked_on] = in_little_memory(0, true,
        [&] {
            char* name = nullptr;
            // The UTF-8 name copy takes the entry header and no archive, so its failure must not
            // end any walk.
            return oxv_entry_name_utf8(oxv_archive_entry(a), OXV_NAME_MODE_AUTO, OXV_NAME_STORED_PATH, &name);
        },
        [&] {
            int found = 0;
            const oxv_error stepped = oxv_archive_next(a, &found);
            // Returns the stepped result only when the walk found the next entry.
            return found == 1 ? stepped : OXV_MISUSE;
        });
    EXPECT_EQ(copied, OXV_OUT_OF_MEMORY);
    EXPECT_EQ(walked_on, OXV_OK) << "the name's copy concerns no archive";
}

// The C catalogue is the C++ one, to one past the last value of each.
TEST(c_api, messages_names_groups_and_version_are_the_cpp_ones) {
    // Looping one past the last value checks that the C and C++ catalogues also agree on a value
    // with no entry in them.
    for (int code = OXV_OK; code <= OXV_LAST_ERROR + 1; ++code) {
        EXPECT_STREQ(oxv_error_message(oxv_error(code)), oxv::message(oxv::error(code))) << code;
        EXPECT_STREQ(oxv_error_name(oxv_error(code)), oxv::error_name(oxv::error(code))) << code;
        EXPECT_STREQ(oxv_outcome_name(oxv_error(code)), oxv::outcome_name(oxv::error(code))) << code;
        EXPECT_EQ(int(oxv_error_group(oxv_error(code))), int(oxv::error_group(oxv::error(code)))) << code;
    }
    for (int group = OXV_GROUP_NONE; group <= OXV_LAST_GROUP + 1; ++group) {
        EXPECT_STREQ(oxv_group_name(oxv_group(group)), oxv::group_name(oxv::group(group))) << group;
    }
    // One fixed message is pinned down, so that the two catalogues cannot agree by both being
    // empty.
    EXPECT_STREQ(oxv_error_message(OXV_CRC_MISMATCH), "CRC error!");
    EXPECT_STREQ(oxv_version(), oxv::version());
}

TEST(c_api, the_library_has_the_version_of_its_headers) {
    // The number packs the version as major × 10000 + minor × 100 + patch. For example, 1.2.3
    // gives 10203.
    EXPECT_EQ(OXV_VERSION_NUMBER, OXV_VERSION_MAJOR * 10000 + OXV_VERSION_MINOR * 100 + OXV_VERSION_PATCH);
    EXPECT_EQ(oxv_version_number(), OXV_VERSION_NUMBER);
    EXPECT_EQ(oxv::version_number(), OXV_VERSION_NUMBER);
    EXPECT_STREQ(oxv_version(), OXV_VERSION_STRING);
    EXPECT_EQ(OXV_VERSION_STRING, std::to_string(OXV_VERSION_MAJOR) + "." + std::to_string(OXV_VERSION_MINOR) + "." +
                                      std::to_string(OXV_VERSION_PATCH));
}

// A caller's reader that delivers a few bytes at a time and cannot seek,
// as a pipe or a socket would.
struct trickle {
    // Not owned; the archive bytes must outlive the reader.
    const bytes* stored;
    std::size_t position = 0;
};

// Copies the smallest of the requested count, the bytes left and 777. For a 5000-byte request with
// 40000 bytes left, that is 777. At the end of the bytes it returns 0.
ptrdiff_t trickle_read(void* context, void* buffer, size_t count) {
    auto& source = *static_cast<trickle*>(context);
    const std::size_t piece = std::min({count, source.stored->size() - source.position, std::size_t(777)});
    std::memcpy(buffer, source.stored->data() + source.position, piece);
    source.position += piece;
    return ptrdiff_t(piece);
}

// Reports an error on every call by returning -1.
ptrdiff_t failing_read(void*, void*, size_t) { return -1; }

// Functions as the source and the pull reader give the bytes memory and
// the push forms give; a source that fails is a read failure. Every third
// entry is tested in parts, every third stepped over without a seek.
TEST(c_api, a_callers_functions_and_the_pull_reader_give_what_extraction_gives) {
    const bytes stored = mixed_archive(31, 40000);
    const auto expected = extract_all(stored);
    trickle source{&stored};
    oxv_archive* opened = nullptr;
    // Only the read function and its context are passed, so the archive must be read strictly
    // forward through the trickle.
    ASSERT_EQ(oxv_archive_open_functions(trickle_read, nullptr, nullptr, &source, &opened), OXV_OK);
    const archive_handle archive(opened);
    std::size_t index = 0;
    for (; next(archive.get()); ++index) {
        // Every third entry, from index 1, is passed over by oxv_archive_next without reading its
        // data.
        if (index % 3 == 1) continue;
        if (index % 3 == 2) {
            size_t tested = 0;
            size_t total = 0;
            oxv_error result;
            // Tests in steps of up to 3000 bytes. It stops on an error, or when a step reports 0
            // bytes because the data are used up.
            while ((result = oxv_archive_test_part(archive.get(), 3000, &tested)) == OXV_OK && tested > 0) {
                total += tested;
            }
            // Both results are compared as int because `expected` holds its result in another
            // type.
            EXPECT_EQ(int(result), int(expected[index].result)) << index;
            EXPECT_EQ(total, expected[index].data.size()) << index;
            oxv_crc_check check{};
            // After the data have been used up, the check gives the CRC computed over them.
            ASSERT_EQ(oxv_archive_read_check(archive.get(), &check), OXV_OK);
            EXPECT_EQ(check.computed, expected[index].check.computed) << index;
            continue;
        }
        bytes pulled;
        unsigned char buffer[5000];
        size_t got = 0;
        oxv_error result;
        // Pulls up to 5000 bytes at a time until a call returns no bytes or an error.
        while ((result = oxv_archive_read(archive.get(), buffer, sizeof buffer, &got)) == OXV_OK && got > 0) {
            pulled.insert(pulled.end(), buffer, buffer + got);
        }
        ASSERT_LT(index, expected.size());
        EXPECT_EQ(int(result), int(expected[index].result)) << index;
        EXPECT_EQ(pulled, expected[index].data) << index;
        oxv_crc_check check{};
        ASSERT_EQ(oxv_archive_read_check(archive.get(), &check), OXV_OK);
        EXPECT_EQ(check.stored, expected[index].check.stored) << index;
        EXPECT_EQ(check.computed, expected[index].check.computed) << index;
    }
    EXPECT_EQ(index, expected.size());
    oxv_crc_check check{};
    EXPECT_EQ(oxv_archive_read_check(nullptr, &check), OXV_MISUSE);
    EXPECT_EQ(oxv_archive_read_check(archive.get(), nullptr), OXV_MISUSE);

    // A null read function is misuse, and no handle is left.
    EXPECT_EQ(oxv_archive_open_functions(nullptr, nullptr, nullptr, nullptr, &opened), OXV_MISUSE);
    EXPECT_EQ(opened, nullptr);
    // The source fails at open time, which shows that opening already reads from the source.
    EXPECT_EQ(oxv_archive_open_functions(failing_read, nullptr, nullptr, nullptr, &opened), OXV_READ_FAILURE);
    EXPECT_EQ(opened, nullptr);
    // `got` is preset to 1 so the checks can see that a misused call clears it.
    size_t got = 1;
    EXPECT_EQ(oxv_archive_read(nullptr, nullptr, 0, &got), OXV_MISUSE);
    EXPECT_EQ(got, 0u);
    got = 1;
    EXPECT_EQ(oxv_archive_test_part(nullptr, 1, &got), OXV_MISUSE);
    EXPECT_EQ(got, 0u);
}

// An entry D whose data fail to decode, an entry B whose header fails its
// CRC, and an intact entry C, for the flags of the opens.
bytes damaged_in_data_and_header() {
    entry_spec bad_code = api_entry("D", 1, {});
    // A header CRC of 1 makes entry B's header fail its check.
    bad_code.raw_data = bytes(16, 0xFF);  // a code-length count of 31
    bad_code.original_size = 10;
    entry_spec bad_header = api_entry("B", 0, bytes_of("two"));
    bad_header.header_crc = 1;
    archive_spec plan;
    plan.entries = {bad_code, bad_header, api_entry("C", 0, bytes_of("three"))};
    return build_archive(plan);
}

// Extracts every entry below the directory by its bare name: "name: error"
// for each entry, then "end: error" with the error that ended the walk.
std::vector<std::string> extract_walk(oxv_archive* archive, const oxv_directory* directory) {
    std::vector<std::string> lines;
    for (;;) {
        int found = 0;
        const oxv_error result = oxv_archive_next(archive, &found);
        // Salvage reports skipped damage and then goes on to the next header, so the walk
        // continues.
        if (result == OXV_SKIPPED_DAMAGE) continue;
        // The final line records the result that ended the walk. A normal end gives OXV_OK with
        // found at 0.
        if (result != OXV_OK || !found) {
            lines.push_back(std::string("end: ") + oxv_error_name(result));
            return lines;
        }
        // The bare name is copied before extraction, which can end the walk and take the entry
        // away.
        const std::string name = oxv_archive_entry(archive)->bare_name;
        const oxv_error extracted = oxv_archive_extract_file(archive, directory, OXV_NAME_BARE, nullptr);
        lines.push_back(name + ": " + oxv_error_name(extracted));
    }
}

// Every source opens with the same flags to the same walk: salvage reads on
// past the damaged header, keeping partial entries leaves the damaged
// entry's file, and a bit that is no flag is misuse, leaving no handle.
TEST(c_api, every_open_takes_the_same_flags) {
    const scratch_directory scratch;
    const bytes stored = damaged_in_data_and_header();
    const std::string path = scratch.path + "/damaged.oxv";
    write_file(path, stored);
    trickle source{&stored};
    const struct {
        const char* form;
        std::function<oxv_error(unsigned, oxv_archive**)> open;
    } forms[] = {
        {"path", [&](unsigned flags, oxv_archive** a) { return oxv_archive_open_ex(path.c_str(), flags, a); }},
        {"descriptor",
         [&](unsigned flags, oxv_archive** a) {
             // The caller's descriptor is closed as soon as the open returns, yet the walk that
             // follows is still expected to succeed.
             const int descriptor = open(path.c_str(), O_RDONLY);
             const oxv_error result = oxv_archive_open_descriptor_ex(descriptor, flags, a);
             close(descriptor);
             return result;
         }},
        {"memory",
         [&](unsigned flags, oxv_archive** a) {
             return oxv_archive_open_memory_ex(stored.data(), stored.size(), flags, a);
         }},
        {"functions",
         [&](unsigned flags, oxv_archive** a) {
             // One trickle is shared by every case, so it is rewound before each open.
             source.position = 0;
             return oxv_archive_open_functions_ex(trickle_read, nullptr, nullptr, &source, flags, a);
         }},
    };
    using lines = std::vector<std::string>;
    // Without salvage, D's decode error ends the walk. With salvage, B's damaged header is skipped
    // and C is extracted. Keeping partial entries only decides whether D's file remains.
    const lines plain = {"D: bad_huffman_code", "end: bad_huffman_code"};
    const lines salvaged = {"D: bad_huffman_code", "C: none", "end: none"};
    const struct {
        unsigned flags;
        lines walk;
        bool keeps_d;
    } cases[] = {
        {0, plain, false},
        {OXV_OPEN_KEEP_PARTIAL, plain, true},
        {OXV_OPEN_SALVAGE, salvaged, false},
        {OXV_OPEN_SALVAGE | OXV_OPEN_KEEP_PARTIAL, salvaged, true},
    };
    for (const auto& form : forms) {
        for (const auto& c : cases) {
            const std::string where = std::string(form.form) + " with flags " + std::to_string(c.flags);
            // Each form and flag combination gets its own directory, so the check on D sees only
            // that case's output.
            const std::string into = scratch.path + "/" + form.form + std::to_string(c.flags);
            std::filesystem::create_directory(into);
            oxv_archive* opened = nullptr;
            ASSERT_EQ(form.open(c.flags, &opened), OXV_OK) << where;
            const archive_handle archive(opened);
            // The directory handle from open_directory lives until the end of this full
            // expression, which covers the whole walk.
            EXPECT_EQ(extract_walk(archive.get(), open_directory(into).get()), c.walk) << where;
            EXPECT_EQ(std::filesystem::exists(into + "/D"), c.keeps_d) << where;
        }
        // Bits that are no open flag must be refused as misuse, with the out pointer cleared, by
        // every form.
        for (const unsigned unknown : {0x4u, 0x80000000u, ~0u}) {
            int sentinel = 0;
            oxv_archive* archive = reinterpret_cast<oxv_archive*>(&sentinel);
            EXPECT_EQ(form.open(unknown, &archive), OXV_MISUSE) << form.form << " with flags " << unknown;
            EXPECT_EQ(archive, nullptr) << form.form;
        }
    }
    oxv_archive* archive = nullptr;
    // The extended opens also refuse a null path, a null read function and a null out pointer.
    EXPECT_EQ(oxv_archive_open_ex(nullptr, 0, &archive), OXV_MISUSE);
    EXPECT_EQ(oxv_archive_open_functions_ex(nullptr, nullptr, nullptr, nullptr, OXV_OPEN_SALVAGE, &archive),
              OXV_MISUSE);
    EXPECT_EQ(oxv_archive_open_memory_ex(stored.data(), stored.size(), 0, nullptr), OXV_MISUSE);
}

}  // namespace
