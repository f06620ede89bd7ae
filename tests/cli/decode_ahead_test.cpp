// Several entries at once: whatever the archive, -j 4 prints, returns and
// writes exactly what -j 1 does. Each archive is built to break one of the
// things a decode ahead must prove before its result is used. Most entries
// are large enough that every one after the first is decoded ahead.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli_fixtures.hpp"
#include "decode_ahead.hpp"
#include "oxv/oxv.hpp"
#include "support/huffman_stream.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> text_data(std::size_t size, std::uint32_t seed) {
    const std::string words = "several entries at once, and every byte the same; ";
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; data.size() < size; ++i) {
        const std::uint32_t mixed = std::uint32_t(i) * 2654435761u + seed;
        data.push_back(mixed % 7 == 0 ? std::uint8_t(mixed >> 24) : std::uint8_t(words[(i + seed) % words.size()]));
    }
    return data;
}

entry_spec coded_entry(const std::string& name, std::uint8_t method, std::size_t size, std::uint32_t seed) {
    entry_spec entry = stored_entry(name, "");
    entry.data = text_data(size, seed);
    entry.method = method;
    return entry;
}

// Bytes drawn from the alphabet alone: entries of two alphabets have
// literal tables that agree nowhere.
entry_spec alphabet_entry(const std::string& name, std::uint8_t method, const std::string& alphabet) {
    entry_spec entry = stored_entry(name, "");
    for (std::uint32_t i = 0; i < 70000; ++i) {
        entry.data.push_back(std::uint8_t(alphabet[(i * 2654435761u >> 7) % alphabet.size()]));
    }
    entry.method = method;
    return entry;
}

entry_spec raw_entry(const std::string& name, std::uint8_t method, bit_writer& writer, const std::string& data) {
    entry_spec entry = stored_entry(name, data);
    entry.method = method;
    entry.raw_data = finish_bits(writer);
    return entry;
}

// A method 1 entry whose block sends an all-zero literal list: it decodes
// through the literal table of the entry before it, which a decode ahead does
// not have.
entry_spec entry_reusing_tables(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 40, 16);
    put_all_code_length_code(writer);
    put_bits(writer, 1, 9);
    put_code(writer, all_code_lengths, 0);  // one zero length, the rest zero too
    put_bits(writer, 0, 10);                // position code: constant 0
    // Its symbols consume nothing: 16 bits of look-ahead, all drawn.
    put_bits(writer, 0x5A5A, 16);
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 40;
    entry.file_crc = 0;  // whatever it decodes to, the CRC line shows it
    return entry;
}

// A method 1 entry whose position code has codes of 9 to 16 bits, hung from
// tree nodes 17 on, which stay in the tables after it.
entry_spec entry_with_long_position_codes(const std::string& name) {
    block_code code = flat_code();
    code.position_lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    bit_writer writer;
    put_block_header(writer, 3, code);
    for (const char byte : std::string("abc")) put_literal(writer, code, byte);
    return raw_entry(name, 1, writer, "abc");
}

// A method 1 entry that reads a block header and gives out no tree node.
entry_spec constant_entry(const std::string& name) {
    bit_writer writer;
    put_constant_block(writer, 5, 'z');
    return raw_entry(name, 1, writer, "zzzzz");
}

// A method 1 entry whose position list is all zero: the block's code-length
// code stands for the position code, and its symbol 17 for tree node 17,
// which only an entry before it gave out.
entry_spec code_length_code_as_position_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 2, 16);
    put_all_code_length_code(writer);
    std::vector<std::uint8_t> lengths(510, 0);
    lengths['a'] = lengths[256] = 1;
    put_literal_lengths(writer, lengths);
    put_small_code(writer, 1, {0}, -1);
    put_bits(writer, 0, 1);       // 'a'
    put_bits(writer, 1, 1);       // a match of 3
    put_bits(writer, 0xF000, 16);  // symbol 17's code, then node 17's left child
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 4;
    entry.file_crc = 0;
    return entry;
}

// Method 1 and method 4 entries that begin with matches reaching before
// their first byte, which read zeros.
entry_spec huffman_match_before_start(const std::string& name) {
    const block_code code = flat_code();
    bit_writer writer;
    put_block_header(writer, 3, code);
    put_match(writer, code, 5, 12287);
    put_literal(writer, code, 'x');
    put_match(writer, code, 4, 2);
    std::string data(5, '\0');
    data += "x";
    data += std::string(2, '\0');
    data += "x";
    data += std::string(1, '\0');
    return raw_entry(name, 1, writer, data);
}

entry_spec fast_match_before_start(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 0b100, 3);  // length value 1: a match of 3
    put_bits(writer, 0, 1);      // pointer prefix 0 ...
    put_bits(writer, 300, 9);    // ... and 300: 301 bytes back
    put_bits(writer, 'y', 9);    // a literal
    return raw_entry(name, 4, writer, std::string(3, '\0') + "y");
}

// A Huffman entry whose code-length count is 20: Bad Huffman code ends the run.
entry_spec entry_with_bad_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 1, 16);
    put_bits(writer, 20, 5);
    put_bits(writer, 0, 27);
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 10;
    return entry;
}

// What a run left: every file below the directory with its bytes, date and
// mode.
std::map<std::string, std::string> tree_of(const std::string& directory) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        struct stat info;
        lstat(item.path().c_str(), &info);
        const auto bytes = item.is_regular_file() ? read_file(item.path()) : std::vector<std::uint8_t>{};
        tree[fs::relative(item.path(), directory)] = std::to_string(info.st_mode) + " " +
                                                     std::to_string(info.st_mtime) + " " +
                                                     std::string(bytes.begin(), bytes.end());
    }
    return tree;
}

// Runs the command with -j 1 and with -j 4, each in a fresh directory that
// holds a file EXISTS.TXT, and expects the same in everything.
void expect_same_runs(const std::vector<std::uint8_t>& bytes, const std::vector<std::string>& command,
                      const std::string& label) {
    std::string previous_output;
    std::map<std::string, std::string> previous_tree;
    int previous_status = -2;
    for (const char* threads : {"1", "4"}) {
        const scratch_directory scratch;
        const std::string work = scratch.path + "/work";
        fs::create_directory(work);
        write_file(work + "/EXISTS.TXT", bytes_of("here before"));
        fs::last_write_time(work + "/EXISTS.TXT", fs::file_time_type{});
        write_file(scratch.path + "/arc.oxv", bytes);
        std::vector<std::string> arguments = {"-j", threads};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back("../arc");
        const cli_result result = run_oxvex(work, arguments);
        const auto tree = tree_of(work);
        if (previous_status != -2) {
            EXPECT_EQ(result.output, previous_output) << label;
            EXPECT_EQ(result.status, previous_status) << label;
            EXPECT_EQ(tree, previous_tree) << label;
        }
        previous_output = result.output;
        previous_status = result.status;
        previous_tree = tree;
    }
}

struct archive_case {
    const char* label;
    std::vector<entry_spec> entries;
};

std::vector<archive_case> archive_cases() {
    entry_spec text = coded_entry("TEXT.TXT", 1, 70000, 3);
    text.file_type = 1;
    text.host_os = 2;
    entry_spec read_only = coded_entry("RO.BIN", 4, 70000, 4);
    read_only.access_mode = 0x21;
    read_only.stamp = make_dos_stamp(2001, 7, 8, 9, 10, 12);
    entry_spec bad_crc = coded_entry("BADCRC.BIN", 4, 70000, 5);
    bad_crc.file_crc = 0x12345678;
    entry_spec longer = coded_entry("LONGER.BIN", 4, 70000, 6);
    longer.compressed_size = std::uint32_t(encode_entry_data(longer).size() + 40);
    entry_spec trailing = coded_entry("TRAILING.BIN", 4, 70000, 7);
    trailing.raw_data = encode_entry_data(trailing);
    trailing.raw_data->insert(trailing.raw_data->end(), 64, 0x55);
    entry_spec extended = coded_entry("EXTENDED.BIN", 1, 70000, 8);
    extended.extended_headers = {bytes_of("extra")};
    entry_spec unsupported = coded_entry("NEWER.BIN", 1, 100, 9);
    unsupported.needed_version = 9;
    entry_spec large = stored_entry("LARGE.BIN", "");
    large.data = text_data(std::size_t(6) << 20, 10);
    const entry_spec letters = alphabet_entry("LETTERS.BIN", 1, "abcdefghijklmnopqrstuvwxyz");
    const entry_spec digits = alphabet_entry("DIGITS.BIN", 3, "0123456789");
    entry_spec many[] = {coded_entry("A.BIN", 0, 70000, 11), coded_entry("B.BIN", 1, 80000, 12),
                         coded_entry("C.BIN", 2, 70000, 13), coded_entry("D.BIN", 3, 75000, 14),
                         coded_entry("E.BIN", 4, 90000, 15), coded_entry("EXISTS.TXT", 1, 500, 16)};
    return {
        {"every method, text, dates, modes, a file already there",
         {many[0], many[1], many[2], many[3], many[4], many[5], text, read_only, extended, unsupported, many[1]}},
        {"tables reused from the entry before, twice",
         {letters, entry_reusing_tables("R1.BIN"), entry_reusing_tables("R2.BIN"), digits,
          entry_reusing_tables("R3.BIN"), letters, digits, entry_reusing_tables("R4.BIN"), many[4]}},
        {"tree nodes reached through the code-length code",
         {letters, entry_with_long_position_codes("LONG.BIN"), constant_entry("CONST.BIN"),
          code_length_code_as_position_code("NODE.BIN")}},
        {"matches before the entry's start",
         {many[1], huffman_match_before_start("H.BIN"), many[4], fast_match_before_start("F.BIN"), many[0]}},
        {"a CRC error, then an entry larger than a decode ahead holds", {many[4], bad_crc, large, many[2], many[1]}},
        {"the next header inside the data", {many[1], trailing, many[2], many[3]}},
        {"data running past the next header", {many[2], longer, many[4], many[1]}},
        {"a fatal error in the middle",
         {many[0], many[1], entry_with_bad_code("BAD.BIN"), many[2], many[3], many[4]}},
    };
}

TEST(decode_ahead, four_threads_do_what_one_does) {
    for (const archive_case& c : archive_cases()) {
        const std::vector<std::uint8_t> archive = build_archive(archive_of(c.entries));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"t"}, {"-q", "e"}, {"x"}, {"-i", "*.bin", "x"}}) {
            expect_same_runs(archive, command, std::string(c.label) + " " + command.back());
        }
    }
}

cpu_set_t cpus_of_this_thread() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    pthread_getaffinity_np(pthread_self(), sizeof cpus, &cpus);
    return cpus;
}

// What each thread of this process may run on, as the kernel lists it.
std::vector<std::string> cpus_of_every_thread() {
    std::vector<std::string> lists;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cpus_allowed_list:", 0) == 0) lists.push_back(line.substr(line.find_last_of(" \t") + 1));
        }
    }
    return lists;
}

// An archive open at its first entry, with the entries given.
void open_at_first_entry(oxv::archive& archive, const std::string& path, const std::vector<entry_spec>& entries) {
    write_file(path, build_archive(archive_of(entries)));
    ASSERT_EQ(archive.open(path), oxv::error::none);
    bool found = false;
    ASSERT_EQ(archive.next_entry(found), oxv::error::none);
    ASSERT_TRUE(found);
}

// Threads as many as the CPUs are each kept on a CPU of its own while they
// decode; the walk's thread may run on all of them again afterwards.
TEST(decode_ahead, threads_filling_the_cpus_hold_one_each_and_the_walk_gets_its_cpus_back) {
    const cpu_set_t before = cpus_of_this_thread();
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one CPU";
    scratch_directory scratch;
    oxv::archive archive;
    open_at_first_entry(archive, scratch.path + "/arc.oxv",
                        {stored_entry("A.TXT", "a"), stored_entry("B.TXT", "b"), stored_entry("C.TXT", "c")});
    {
        decode_ahead ahead(archive, entry_selection({}), CPU_COUNT(&before) - 1, false);
        ahead.before_entry(archive);
        const std::vector<std::string> lists = cpus_of_every_thread();
        EXPECT_EQ(lists.size(), std::size_t(CPU_COUNT(&before)));
        EXPECT_EQ(std::set<std::string>(lists.begin(), lists.end()).size(), lists.size());
        for (const std::string& list : lists) EXPECT_EQ(list.find_first_of(",-"), std::string::npos) << list;
    }
    {
        const decode_ahead fewer(archive, entry_selection({}), CPU_COUNT(&before) - 2, false);
        const cpu_set_t during = cpus_of_this_thread();
        EXPECT_TRUE(CPU_EQUAL(&during, &before));
    }
    const cpu_set_t after = cpus_of_this_thread();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
}

// Workers start once there are entries for them: with a single entry, the
// walk's, none does.
TEST(decode_ahead, an_archive_with_nothing_to_decode_ahead_starts_no_thread) {
    scratch_directory scratch;
    oxv::archive archive;
    open_at_first_entry(archive, scratch.path + "/arc.oxv", {stored_entry("A.TXT", "a")});
    const std::size_t threads_before = cpus_of_every_thread().size();
    decode_ahead ahead(archive, entry_selection({}), 3, false);
    ahead.before_entry(archive);
    EXPECT_EQ(cpus_of_every_thread().size(), threads_before);
}

// A run cut short by the archive's end, in an entry's data or in a header,
// keeps every file made before.
TEST(decode_ahead, a_truncated_archive_leaves_what_one_thread_leaves) {
    const std::vector<std::uint8_t> archive = build_archive(archive_of(archive_cases()[0].entries));
    for (const std::size_t length : {archive.size() / 2, archive.size() - 20}) {
        const std::vector<std::uint8_t> cut(archive.begin(), archive.begin() + std::ptrdiff_t(length));
        expect_same_runs(cut, {"x"}, "cut at " + std::to_string(length));
    }
}

// The library's side: a decode ahead is proved exactly where it holds, and an
// offered one delivers what decoding would, byte for byte and step for step.
struct delivered {
    oxv::error result = oxv::error::none;
    oxv::crc_check check;
    std::vector<std::uint8_t> bytes;
    int steps = 0;
};

delivered extract(oxv::archive& archive, int& steps) {
    delivered out;
    const int before = steps;
    out.result = archive.extract_to_memory(out.bytes, out.check);
    out.steps = steps - before;
    return out;
}

TEST(decode_ahead, the_library_proves_what_holds_and_delivers_the_same) {
    entry_spec text = coded_entry("TEXT.TXT", 2, 30000, 3);
    text.file_type = 1;
    entry_spec trailing = coded_entry("TRAILING.BIN", 4, 3000, 7);
    trailing.raw_data = encode_entry_data(trailing);
    trailing.raw_data->insert(trailing.raw_data->end(), 8, 0x55);
    entry_spec lying = stored_entry("LYING.BIN", "more bytes than it declares");
    lying.original_size = 4;
    entry_spec commented = alphabet_entry("COMMENT.BIN", 1, "abcdefgh");
    commented.comment = std::string(1500, 'c');  // a header longer than a first read of it
    const struct {
        entry_spec entry;
        bool proved;
    } cases[] = {
        {alphabet_entry("LETTERS.BIN", 1, "abcdefgh"), true},
        // Decoded ahead, it writes no table: the next entry reads those of LETTERS.BIN.
        {stored_entry("STORED.BIN", "stored"), true},
        {entry_reusing_tables("REUSE.BIN"), false},
        {huffman_match_before_start("H.BIN"), true},
        {fast_match_before_start("F.BIN"), true},
        {commented, true},
        {text, true},
        {lying, false},     // would keep more output than it declares
        {trailing, false},  // draws fewer bytes than it holds
    };
    std::vector<entry_spec> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    const std::vector<std::uint8_t> bytes = build_archive(archive_of(entries));

    oxv::archive walk, plain;
    ASSERT_EQ(walk.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    ASSERT_EQ(plain.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    int walk_steps = 0, plain_steps = 0;
    walk.set_progress([&walk_steps] { ++walk_steps; });
    plain.set_progress([&plain_steps] { ++plain_steps; });
    const oxv::archive_lookahead lookahead = walk.lookahead();
    ASSERT_TRUE(lookahead.is_open());
    for (const auto& c : cases) {
        bool found = false;
        ASSERT_EQ(walk.next_entry(found), oxv::error::none);
        ASSERT_EQ(plain.next_entry(found), oxv::error::none);
        oxv::header_ahead at;
        ASSERT_TRUE(lookahead.read_header(walk.entry_offset(), at)) << c.entry.name;
        EXPECT_EQ(at.following_offset(), walk.following_offset());
        oxv::decoded_entry decoded = lookahead.decode(at, true, 1 << 20);
        EXPECT_EQ(decoded.proved(), c.proved) << c.entry.name;
        EXPECT_EQ(walk.offer(std::move(decoded)), c.proved) << c.entry.name;
        const delivered ahead = extract(walk, walk_steps), expected = extract(plain, plain_steps);
        EXPECT_EQ(ahead.result, expected.result) << c.entry.name;
        EXPECT_EQ(ahead.check.computed, expected.check.computed) << c.entry.name;
        EXPECT_EQ(ahead.bytes, expected.bytes) << c.entry.name;
        EXPECT_EQ(ahead.steps, expected.steps) << c.entry.name;
    }
}

// A decode ahead stands only for the entry it was made from: offered to the
// walk at another entry, or at its own after the data were read, it is refused.
TEST(decode_ahead, the_library_refuses_a_decode_of_another_entry) {
    const std::vector<std::uint8_t> bytes = build_archive(
        archive_of({alphabet_entry("ONE.BIN", 1, "abcdefgh"), alphabet_entry("TWO.BIN", 1, "abcdefgh")}));
    oxv::archive walk;
    ASSERT_EQ(walk.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    const oxv::archive_lookahead lookahead = walk.lookahead();
    bool found = false;
    ASSERT_EQ(walk.next_entry(found), oxv::error::none);
    oxv::header_ahead first;
    ASSERT_TRUE(lookahead.read_header(walk.entry_offset(), first));
    oxv::crc_check check;
    ASSERT_EQ(walk.test(check), oxv::error::none);
    EXPECT_FALSE(walk.offer(lookahead.decode(first, false, 1 << 20)));
    ASSERT_EQ(walk.next_entry(found), oxv::error::none);
    EXPECT_FALSE(walk.offer(lookahead.decode(first, false, 1 << 20)));
}

}  // namespace
