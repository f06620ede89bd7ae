// Replacing an existing output on purpose: which names each policy replaces,
// that the replacement takes the name in one rename (a hard link to the old
// file keeps its bytes, a symbolic link's target is never written), and the C
// interface's setting.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include "api_fixtures.hpp"
#include "enum_callers.h"
#include "oxv/oxv.h"
#include "support/cli_harness.hpp"

namespace {

namespace fs = std::filesystem;

// The entry's date, and times before and after it.
const std::uint32_t entry_stamp = make_dos_stamp(2001, 2, 3, 4, 5, 6);
std::time_t entry_time() { return oxv::stamp_to_time(entry_stamp); }

void set_modified(const std::string& path, std::time_t time) {
    const timespec times[2] = {{time, 0}, {time, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bytes one_entry(const std::string& name, const std::string& data) {
    archive_spec archive;
    archive.entries.push_back(api_entry(name, 0, bytes(data.begin(), data.end())));
    return build_archive(archive);
}

// Extracts the archive's one entry below the directory with the policy.
oxv::error extract_with(const bytes& archive_bytes, const std::string& directory, oxv::replacement policy) {
    oxv::archive archive;
    oxv::extraction_directory target;
    bool found = false;
    if (archive.open_memory(archive_bytes.data(), archive_bytes.size()) != oxv::error::none ||
        target.open(directory) != oxv::error::none || archive.next_entry(found) != oxv::error::none || !found) {
        return oxv::error::misuse;
    }
    archive.set_replacement(policy);
    oxv::crc_check check;
    return archive.extract_file(target, oxv::name_form::bare, check);
}

enum class existing { nothing, older_file, newer_file, link_elsewhere, dangling_link, directory, fifo };

// Makes what has the name F below the scratch directory; "outside" is a file
// a link may point to.
void make_existing(const scratch_directory& scratch, existing kind) {
    const std::string name = scratch.path + "/out/F";
    switch (kind) {
        case existing::nothing: break;
        case existing::older_file:
        case existing::newer_file:
            write_file(name, bytes_of("old"));
            set_modified(name, entry_time() + (kind == existing::older_file ? -100 : 100));
            break;
        case existing::link_elsewhere:
            fs::create_symlink("../outside", name);
            set_modified(name, entry_time() - 100);
            break;
        case existing::dangling_link: fs::create_symlink("nowhere", name); break;
        case existing::directory: fs::create_directory(name); break;
        case existing::fifo: mkfifo(name.c_str(), 0600); break;
    }
}

TEST(replacement, which_names_each_policy_replaces) {
    using oxv::error;
    using oxv::replacement;
    const struct {
        existing kind;
        replacement policy;
        error result;
    } cases[] = {
        {existing::nothing, replacement::never, error::none},
        {existing::nothing, replacement::older, error::none},
        {existing::older_file, replacement::never, error::output_exists},
        {existing::older_file, replacement::always, error::none},
        {existing::older_file, replacement::older, error::none},
        {existing::newer_file, replacement::always, error::none},
        {existing::newer_file, replacement::older, error::output_exists},
        {existing::link_elsewhere, replacement::always, error::none},
        {existing::link_elsewhere, replacement::older, error::none},
        {existing::dangling_link, replacement::always, error::none},
        {existing::directory, replacement::always, error::output_exists},
        {existing::fifo, replacement::always, error::output_exists},
    };
    for (const auto& c : cases) {
        const std::string where = std::to_string(int(c.kind)) + "/" + std::to_string(int(c.policy));
        scratch_directory scratch;
        fs::create_directory(scratch.path + "/out");
        write_file(scratch.path + "/outside", bytes_of("outside"));
        make_existing(scratch, c.kind);
        EXPECT_EQ(extract_with(one_entry("F", "new"), scratch.path + "/out", c.policy), c.result) << where;
        const fs::file_status status = fs::symlink_status(scratch.path + "/out/F");
        if (c.result == error::none) {
            EXPECT_TRUE(fs::is_regular_file(status)) << where;
            EXPECT_EQ(read_file(scratch.path + "/out/F"), bytes_of("new")) << where;
        }
        EXPECT_EQ(read_file(scratch.path + "/outside"), bytes_of("outside")) << where;  // never written through a link
        if (c.result == error::output_exists && c.kind != existing::directory && c.kind != existing::fifo) {
            EXPECT_FALSE(fs::is_regular_file(status) && read_file(scratch.path + "/out/F") == bytes_of("new")) << where;
        }
    }
}

// The old file is never opened for writing: another name of it keeps its
// bytes, and no hidden name is left behind.
TEST(replacement, the_new_file_takes_the_name_in_one_rename) {
    scratch_directory scratch;
    write_file(scratch.path + "/F", bytes_of("old"));
    fs::create_hard_link(scratch.path + "/F", scratch.path + "/other name");
    EXPECT_EQ(extract_with(one_entry("DIR\\F", "new"), scratch.path, oxv::replacement::always), oxv::error::none);
    EXPECT_EQ(read_file(scratch.path + "/F"), bytes_of("new"));
    EXPECT_EQ(read_file(scratch.path + "/other name"), bytes_of("old"));
    for (const auto& entry : fs::directory_iterator(scratch.path)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".oxvex-")) << entry.path();
    }
}

// An entry that fails: its CRC differs, or (in salvage mode, its damaged
// bytes kept) its data are cut short.
enum class failure { crc_error, cut_short };

bytes failing_entry(failure kind) {
    archive_spec archive;
    entry_spec entry = api_entry("F", 0, bytes_of("new bytes"));
    if (kind == failure::crc_error) entry.file_crc = 0x12345678;
    archive.entries.push_back(entry);
    bytes built = build_archive(archive);
    if (kind == failure::cut_short) built.resize(built.size() - 4 - 3);  // the end marker and 3 data bytes
    return built;
}

// A file is replaced only by an entry that decoded whole with its CRC
// matched; without one to replace, the failed entry's file appears as
// before (a CRC error's whole, a damaged entry's part kept).
TEST(replacement, a_failed_entry_never_replaces_a_file) {
    const struct {
        failure kind;
        oxv::replacement policy;
        bool existing;
        oxv::error result;
    } cases[] = {
        {failure::crc_error, oxv::replacement::always, true, oxv::error::crc_mismatch},
        {failure::crc_error, oxv::replacement::older, true, oxv::error::crc_mismatch},
        {failure::cut_short, oxv::replacement::always, true, oxv::error::read_failure},
        {failure::cut_short, oxv::replacement::older, true, oxv::error::read_failure},
        {failure::crc_error, oxv::replacement::always, false, oxv::error::crc_mismatch},
        {failure::cut_short, oxv::replacement::always, false, oxv::error::read_failure},
    };
    for (const auto& c : cases) {
        const std::string where = std::to_string(int(c.kind)) + "/" + std::to_string(int(c.policy)) + "/" +
                                  std::to_string(c.existing);
        scratch_directory scratch;
        const std::string name = scratch.path + "/F";
        if (c.existing) {
            write_file(name, bytes_of("old"));
            set_modified(name, entry_time() - 100);
        }
        const bytes archive_bytes = failing_entry(c.kind);
        oxv::archive archive;
        archive.set_salvage(true);
        archive.set_keep_partial(true);
        archive.set_replacement(c.policy);
        oxv::extraction_directory target;
        bool found = false;
        ASSERT_EQ(archive.open_memory(archive_bytes.data(), archive_bytes.size()), oxv::error::none) << where;
        ASSERT_EQ(target.open(scratch.path), oxv::error::none);
        ASSERT_EQ(archive.next_entry(found), oxv::error::none) << where;
        oxv::crc_check check;
        EXPECT_EQ(archive.extract_file(target, oxv::name_form::bare, check), c.result) << where;
        EXPECT_EQ(archive.kept_existing(), c.existing) << where;
        const bool whole = c.kind == failure::crc_error;
        EXPECT_EQ(read_file(name), bytes_of(c.existing ? "old" : whole ? "new bytes" : "new by")) << where;
        for (const auto& file : fs::directory_iterator(scratch.path)) {
            EXPECT_FALSE(file.path().filename().string().starts_with(".oxvex-")) << where;
        }
    }
}

// What has the name F when an archive keeps the file KEPT: KEPT itself, a
// hard link to it, a symbolic link to it, or a file of its own.
enum class kept_name { itself, hard_link, symbolic_link, other_file };

void make_kept_name(const std::string& directory, kept_name kind) {
    const std::string kept = directory + "/KEPT";
    const std::string name = directory + "/F";
    write_file(kept, bytes_of("old"));
    set_modified(kept, entry_time() - 100);
    switch (kind) {
        case kept_name::itself: fs::rename(kept, name); break;
        case kept_name::hard_link: fs::create_hard_link(kept, name); break;
        case kept_name::symbolic_link: fs::create_symlink("KEPT", name); break;
        case kept_name::other_file:
            write_file(name, bytes_of("other"));
            set_modified(name, entry_time() - 100);
            break;
    }
}

// A kept file is never replaced, under any of its hard links, whatever the
// policy; a name the policy would not replace exists as ever, and a symbolic
// link to a kept file is itself replaced. The refused entry's data stay
// unread: the walk goes on with the next entry.
TEST(replacement, kept_files_are_never_replaced) {
    using oxv::error;
    const struct {
        kept_name kind;
        oxv::replacement policy;
        error result;
    } cases[] = {
        {kept_name::itself, oxv::replacement::always, error::kept_file},
        {kept_name::itself, oxv::replacement::older, error::kept_file},
        {kept_name::itself, oxv::replacement::never, error::output_exists},
        {kept_name::hard_link, oxv::replacement::always, error::kept_file},
        {kept_name::symbolic_link, oxv::replacement::always, error::none},
        {kept_name::other_file, oxv::replacement::always, error::none},
    };
    archive_spec plan;
    plan.entries = {api_entry("F", 0, bytes_of("new")), api_entry("G", 0, bytes_of("next"))};
    const bytes archive_bytes = build_archive(plan);
    for (const auto& c : cases) {
        const std::string where = std::to_string(int(c.kind)) + "/" + std::to_string(int(c.policy));
        scratch_directory scratch;
        make_kept_name(scratch.path, c.kind);
        const std::string kept_path = scratch.path + (c.kind == kept_name::itself ? "/F" : "/KEPT");
        const std::optional<oxv::file_identity> kept = oxv::identity_of(kept_path);
        ASSERT_TRUE(kept.has_value()) << where;
        oxv::archive archive;
        archive.set_replacement(c.policy);
        archive.set_kept_files({oxv::file_identity{kept->device + 1, kept->inode}, *kept});
        oxv::extraction_directory target;
        ASSERT_EQ(target.open(scratch.path), error::none);
        ASSERT_EQ(archive.open_memory(archive_bytes.data(), archive_bytes.size()), error::none);
        bool found = false;
        oxv::crc_check check;
        ASSERT_EQ(archive.next_entry(found), error::none);
        EXPECT_EQ(archive.extract_file(target, oxv::name_form::bare, check), c.result) << where;
        EXPECT_EQ(read_file(kept_path), bytes_of("old")) << where;
        EXPECT_EQ(oxv::identity_of(kept_path), kept) << where;
        if (c.result == error::none) {
            EXPECT_EQ(read_file(scratch.path + "/F"), bytes_of("new")) << where;
        }
        ASSERT_EQ(archive.next_entry(found), error::none) << where;
        EXPECT_EQ(archive.extract_file(target, oxv::name_form::bare, check), error::none) << where;
        EXPECT_EQ(read_file(scratch.path + "/G"), bytes_of("next")) << where;
    }
}

// A path and a descriptor open on its file have one identity; another file,
// or a path to nothing, has another or none.
TEST(replacement, identities_of_paths_and_descriptors) {
    scratch_directory scratch;
    write_file(scratch.path + "/A", bytes_of("a"));
    write_file(scratch.path + "/B", bytes_of("b"));
    fs::create_symlink("A", scratch.path + "/to A");
    const int descriptor = open((scratch.path + "/A").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const std::optional<oxv::file_identity> a = oxv::identity_of(scratch.path + "/A");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(oxv::identity_of(descriptor), a);
    EXPECT_EQ(oxv::identity_of(scratch.path + "/to A"), a);
    EXPECT_NE(oxv::identity_of(scratch.path + "/B"), a);
    EXPECT_EQ(oxv::identity_of(scratch.path + "/missing"), std::nullopt);
    close(descriptor);
    EXPECT_EQ(oxv::identity_of(descriptor), std::nullopt);
}

TEST(replacement, through_the_c_interface) {
    scratch_directory scratch;
    write_file(scratch.path + "/F", bytes_of("old"));
    const bytes archive_bytes = one_entry("F", "new");
    for (const oxv_replacement policy : {OXV_REPLACE_NEVER, OXV_REPLACE_ALWAYS}) {
        oxv_archive* archive = nullptr;
        oxv_directory* directory = nullptr;
        ASSERT_EQ(oxv_archive_open_memory(archive_bytes.data(), archive_bytes.size(), &archive), OXV_OK);
        ASSERT_EQ(oxv_directory_open(scratch.path.c_str(), &directory), OXV_OK);
        EXPECT_EQ(set_replacement_to(archive, 3), OXV_MISUSE);
        EXPECT_EQ(set_replacement_to(nullptr, OXV_REPLACE_ALWAYS), OXV_MISUSE);
        EXPECT_EQ(oxv_archive_set_replacement(archive, policy), OXV_OK);
        int found = 0;
        EXPECT_EQ(oxv_archive_next(archive, &found), OXV_OK);
        EXPECT_EQ(oxv_archive_extract_file(archive, directory, OXV_NAME_BARE, nullptr),
                  policy == OXV_REPLACE_NEVER ? OXV_OUTPUT_EXISTS : OXV_OK);
        EXPECT_EQ(read_file(scratch.path + "/F"), bytes_of(policy == OXV_REPLACE_NEVER ? "old" : "new"));
        EXPECT_EQ(oxv_archive_kept_existing(archive), 0);
        oxv_directory_close(directory);
        oxv_archive_close(archive);
    }
    const bytes failing = failing_entry(failure::crc_error);
    oxv_archive* archive = nullptr;
    oxv_directory* directory = nullptr;
    ASSERT_EQ(oxv_archive_open_memory(failing.data(), failing.size(), &archive), OXV_OK);
    ASSERT_EQ(oxv_directory_open(scratch.path.c_str(), &directory), OXV_OK);
    EXPECT_EQ(oxv_archive_set_replacement(archive, OXV_REPLACE_ALWAYS), OXV_OK);
    int found = 0;
    EXPECT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    EXPECT_EQ(oxv_archive_extract_file(archive, directory, OXV_NAME_BARE, nullptr), OXV_CRC_MISMATCH);
    EXPECT_EQ(oxv_archive_kept_existing(archive), 1);
    EXPECT_EQ(read_file(scratch.path + "/F"), bytes_of("new"));
    EXPECT_EQ(oxv_archive_kept_existing(nullptr), 0);
    oxv_directory_close(directory);
    oxv_archive_close(archive);
}

}  // namespace
