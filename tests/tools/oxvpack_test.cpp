// oxvpack end to end: the headers it writes for real files, and the sample
// archive, which must come out of its script byte for byte as committed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_writer.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Returns the whole file as bytes; a file that cannot be opened gives an empty vector.
bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

std::uint32_t u32_at(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t u16_at(const bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// The basic-header fields the tests check, one set per header.
struct header_fields {
    std::string name;
    std::uint8_t method, file_type;
    std::uint32_t stamp, original_size, file_crc;
    std::uint16_t name_offset, access_mode;
};

// Walks a well-formed archive that starts with its main header.
std::vector<header_fields> headers_of(const bytes& archive) {
    std::vector<header_fields> headers;
    std::size_t at = 0;
    while (u16_at(archive, at + 2) != 0) {
        const std::size_t basic = at + 4;
        const std::size_t basic_size = u16_at(archive, at + 2);
        header_fields h;
        h.method = archive[basic + 5];
        h.file_type = archive[basic + 6];
        h.stamp = u32_at(archive, basic + 8);
        h.original_size = u32_at(archive, basic + 16);
        h.file_crc = u32_at(archive, basic + 20);
        h.name_offset = u16_at(archive, basic + 24);
        h.access_mode = u16_at(archive, basic + 26);
        h.name = reinterpret_cast<const char*>(&archive[basic + archive[basic]]);
        at = basic + basic_size + 4;
        while (u16_at(archive, at) != 0) at += 2 + u16_at(archive, at) + 4;
        at += 2;
        if (!headers.empty()) at += u32_at(archive, basic + 12);  // entry data
        headers.push_back(h);
    }
    return headers;
}

// Returns the raw wait status of the shell, which the tests compare only against 0.
int run(const std::string& command) { return std::system(command.c_str()); }

// Three files are packed with switches that change along the command line: -t with method 1 for
// the text, -b with method 4 for "one", and method 0 for the file made read-only. The headers must
// show the main header named after the archive, names joined with '\', name_offset past the last
// '\', file_type 1 for text only, access_mode 0x21 for the read-only file and 0x20 otherwise, and
// the fixed stamp on every header.
TEST(oxvpack, headers_follow_the_files) {
    char pattern[] = "/tmp/oxvpack-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(run("mkdir -p " + dir + "/sub"), 0);
    const bytes text = bytes_of("a line of text, a line of text, a line of text\n");
    write_file(dir + "/sub/a.txt", text);
    write_file(dir + "/one", bytes_of("x"));
    write_file(dir + "/locked", bytes_of("read only"));
    chmod((dir + "/locked").c_str(), 0444);

    ASSERT_EQ(run("cd " + dir + " && " OXVPACK_BINARY " --stamp 20010203040506 out.oxv -t -m 1 sub/a.txt"
                  " -b -m 4 one -m 0 locked"),
              0);
    const std::vector<header_fields> headers = headers_of(read_file(dir + "/out.oxv"));
    ASSERT_EQ(headers.size(), 4u);
    const std::uint32_t stamp = make_dos_stamp(2001, 2, 3, 4, 5, 6);
    EXPECT_EQ(headers[0].name, "out.oxv");
    EXPECT_EQ(headers[0].stamp, stamp);
    const struct {
        const char* name;
        std::uint16_t name_offset;
        std::uint8_t method, file_type;
        std::uint16_t access_mode;
        bytes data;
    } expected[] = {
        {"sub\\a.txt", 4, 1, 1, 0x20, text},
        {"one", 0, 0, 0, 0x20, bytes_of("x")},  // method 4 would grow it: stored
        {"locked", 0, 0, 0, 0x21, bytes_of("read only")},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const header_fields& h = headers[i + 1];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(h.name, expected[i].name);
        EXPECT_EQ(h.name_offset, expected[i].name_offset);
        EXPECT_EQ(h.method, expected[i].method);
        EXPECT_EQ(h.file_type, expected[i].file_type);
        EXPECT_EQ(h.access_mode, expected[i].access_mode);
        EXPECT_EQ(h.stamp, stamp);
        EXPECT_EQ(h.original_size, expected[i].data.size());
        EXPECT_EQ(h.file_crc, crc32_of(expected[i].data));
    }
    // Both runs must fail: one gives a stamp dated 1979, the other names an input file that does
    // not exist.
    EXPECT_NE(run(OXVPACK_BINARY " --stamp 19791231000000 " + dir + "/bad.oxv 2>/dev/null"), 0);
    EXPECT_NE(run(OXVPACK_BINARY " " + dir + "/bad.oxv " + dir + "/missing 2>/dev/null"), 0);
    run("rm -rf " + dir);
}

// The script is run from a copy, so sample.oxv is written in the temporary directory and the
// committed one is left as it is.
TEST(oxvpack, sample_archive_is_reproduced) {
    char pattern[] = "/tmp/oxvpack-sample-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The script writes ../sample.oxv beside its sample folder: run a copy.
    ASSERT_EQ(run("cp -r " EXAMPLES_DIR "/make_sample.sh " EXAMPLES_DIR "/sample " + dir), 0);
    ASSERT_EQ(run("bash " + dir + "/make_sample.sh " OXVPACK_BINARY), 0);
    const bytes made = read_file(dir + "/sample.oxv");
    EXPECT_FALSE(made.empty());
    // Compared with == so that a mismatch prints the hint alone, without dumping both archives.
    EXPECT_TRUE(made == read_file(EXAMPLES_DIR "/sample.oxv"))
        << "examples/sample.oxv is stale: run examples/make_sample.sh";
    run("rm -rf " + dir);
}

}  // namespace
