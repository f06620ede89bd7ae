// Extraction on Windows through the library, as the Windows host makes it:
// names Windows reads otherwise are refused, reparse points are never
// followed, a name that differs in case only exists already, and a file
// appears only when complete, with its time and attributes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/api_fixtures.hpp"
#include "oxv/oxv.hpp"

namespace fs = std::filesystem;

namespace {

// A fresh directory under the temporary directory, removed with what is in it.
struct scratch {
    fs::path path;
    scratch() {
        static int count = 0;
        path = fs::temp_directory_path() /
               ("oxv-windows-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++));
        fs::remove_all(path);
        fs::create_directories(path / "out");
    }
    ~scratch() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(path, ignored);
    }
    std::string out() const { return path.string() + "\\out"; }
};

// Extracts the archive's only entry below the directory under the name.
oxv::error extract_one(const bytes& archive_bytes, const std::string& directory, const std::string& name,
                       oxv::replacement policy = oxv::replacement::never, bool create_missing = true) {
    oxv::archive archive;
    EXPECT_EQ(archive.open_memory(archive_bytes.data(), archive_bytes.size()), oxv::error::none);
    archive.set_replacement(policy);
    bool found = false;
    EXPECT_EQ(archive.next_entry(found), oxv::error::none);
    EXPECT_TRUE(found);
    oxv::extraction_directory below;
    EXPECT_EQ(below.open(directory), oxv::error::none);
    below.create_missing_directories(create_missing);
    oxv::crc_check check;
    return archive.extract_file(below, name, check);
}

bytes one_entry(const std::string& name, bytes data, std::uint16_t attributes = 0) {
    archive_spec archive;
    entry_spec entry = api_entry(name, 1, std::move(data));
    entry.access_mode = attributes;
    archive.entries.push_back(entry);
    return build_archive(archive);
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::u8string name = fs::relative(entry.path(), directory).generic_u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(windows_extraction, names_windows_reads_otherwise_are_refused_and_nothing_is_written) {
    const char* const refused[] = {"CON", "nul.txt", "dir/aux", "COM1.log", "lpt9", "name.", "name ",
                                   "file:stream", "x:$DATA", "a<b", "a|b", "a?b", "a*b", "tab\tname"};
    for (const char* name : refused) {
        scratch where;
        EXPECT_EQ(extract_one(one_entry("X", {1, 2, 3}), where.out(), name), oxv::error::unsafe_path) << name;
        EXPECT_TRUE(names_in(where.out()).empty()) << name;
    }
}

TEST(windows_extraction, plain_and_unicode_names_reach_the_disk_as_utf16) {
    scratch where;
    const bytes data = varied_data(100000, 7);
    EXPECT_EQ(extract_one(one_entry("X", data), where.out(), "dir/sub/caf\xc3\xa9 \xe2\x82\xac.txt"), oxv::error::none);
    const fs::path made = where.path / "out" / "dir" / "sub" / L"caf\u00e9 \u20ac.txt";
    EXPECT_EQ(file_bytes(made), data);
    // Bytes that are not UTF-8 are code page 437: 0x82 is e acute.
    EXPECT_EQ(extract_one(one_entry("X", {5}), where.out(), "caf\x82"), oxv::error::none);
    EXPECT_TRUE(fs::exists(where.path / "out" / L"caf\u00e9"));
}

TEST(windows_extraction, a_name_differing_in_case_exists_and_replacing_follows_the_policy) {
    scratch where;
    std::ofstream(where.path / "out" / "README.TXT", std::ios::binary) << "old";
    const bytes archive_bytes = one_entry("X", {'n', 'e', 'w'});
    EXPECT_EQ(extract_one(archive_bytes, where.out(), "readme.txt"), oxv::error::output_exists);
    EXPECT_EQ(file_bytes(where.path / "out" / "README.TXT"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(extract_one(archive_bytes, where.out(), "readme.txt", oxv::replacement::always), oxv::error::none);
    EXPECT_EQ(file_bytes(where.path / "out" / "readme.txt"), (bytes{'n', 'e', 'w'}));
    EXPECT_EQ(names_in(where.path / "out").size(), 1u);
    // A directory is never replaced.
    fs::create_directory(where.path / "out" / "Dir");
    EXPECT_EQ(extract_one(archive_bytes, where.out(), "DIR", oxv::replacement::always), oxv::error::output_exists);
}

TEST(windows_extraction, a_file_gets_its_time_and_read_only_attribute) {
    scratch where;
    EXPECT_EQ(extract_one(one_entry("X", {1}, oxv::attribute_read_only), where.out(), "ro.bin"), oxv::error::none);
    const fs::path made = where.path / "out" / "ro.bin";
    const DWORD attributes = GetFileAttributesW(made.c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(made.c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    EXPECT_EQ(local.wYear, 2001);
    EXPECT_EQ(local.wMonth, 2);
    EXPECT_EQ(local.wDay, 3);
    EXPECT_EQ(local.wHour, 4);
    EXPECT_EQ(local.wMinute, 5);
}

// A damaged entry never takes a name, and its hidden file goes with it.
TEST(windows_extraction, a_failed_entry_leaves_nothing_behind) {
    scratch where;
    bytes damaged = one_entry("X", varied_data(50000, 3));
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() / 2 + 1] ^= 0xAA;
    const oxv::error result = extract_one(damaged, where.out(), "damaged.bin");
    if (result == oxv::error::none || result == oxv::error::crc_mismatch) {
        EXPECT_EQ(names_in(where.path / "out"), std::vector<std::string>{"damaged.bin"});
    } else {
        EXPECT_TRUE(names_in(where.path / "out").empty()) << int(result);
    }
}

// Reparse points on the way to an output are refused, never followed: a
// symbolic link made through the API, where the system makes one, and under
// wine a link of the host, which wine shows as a reparse point: the
// directory OXV_TEST_HOST_LINKS names holds "link", a link to its empty
// directory "target" (run_tests.sh windows makes them).
bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void expect_link_refused(const fs::path& directory) {
    for (const char* name : {"link/x", "link/new/x", "link"}) {
        const oxv::error expected = std::string(name) == "link" ? oxv::error::output_exists : oxv::error::unsafe_path;
        EXPECT_EQ(extract_one(one_entry("X", {1}), directory.string(), name), expected) << name;
    }
    EXPECT_TRUE(fs::is_empty(directory / "target"));
}

TEST(windows_extraction, reparse_points_on_the_way_are_refused) {
    scratch where;
    fs::create_directories(where.path / "out" / "target");
    const fs::path link = where.path / "out" / "link";
    const bool made =
        CreateSymbolicLinkW(link.c_str(), (where.path / "out" / "target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
        is_reparse_point(link);
    const char* const host_links = std::getenv("OXV_TEST_HOST_LINKS");
    const bool host = host_links != nullptr && is_reparse_point(fs::path(host_links) / "link");
    if (!made && !host) GTEST_SKIP() << "this system makes no link seen as a reparse point";
    if (made) expect_link_refused(where.path / "out");
    if (host) expect_link_refused(host_links);
}

}  // namespace
