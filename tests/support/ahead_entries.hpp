// Entries built to break what a decode ahead of the walk must prove before
// its result is used, for the tests of the program's -j and of the library's
// decodes ahead.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_fixtures.hpp"
#include "support/huffman_stream.hpp"

inline std::vector<std::uint8_t> text_data(std::size_t size, std::uint32_t seed) {
    const std::string words = "several entries at once, and every byte the same; ";
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; data.size() < size; ++i) {
        const std::uint32_t mixed = std::uint32_t(i) * 2654435761u + seed;
        data.push_back(mixed % 7 == 0 ? std::uint8_t(mixed >> 24) : std::uint8_t(words[(i + seed) % words.size()]));
    }
    return data;
}

inline entry_spec coded_entry(const std::string& name, std::uint8_t method, std::size_t size, std::uint32_t seed) {
    entry_spec entry = stored_entry(name, "");
    entry.data = text_data(size, seed);
    entry.method = method;
    return entry;
}

// Bytes drawn from the alphabet alone: entries of two alphabets have
// literal tables that agree nowhere.
inline entry_spec alphabet_entry(const std::string& name, std::uint8_t method, const std::string& alphabet) {
    entry_spec entry = stored_entry(name, "");
    for (std::uint32_t i = 0; i < 70000; ++i) {
        entry.data.push_back(std::uint8_t(alphabet[(i * 2654435761u >> 7) % alphabet.size()]));
    }
    entry.method = method;
    return entry;
}

inline entry_spec raw_entry(const std::string& name, std::uint8_t method, bit_writer& writer, const std::string& data) {
    entry_spec entry = stored_entry(name, data);
    entry.method = method;
    entry.raw_data = finish_bits(writer);
    return entry;
}

// A method 1 entry whose block sends an all-zero literal list: it decodes
// through the literal table of the entry before it, which a decode ahead does
// not have.
inline entry_spec entry_reusing_tables(const std::string& name) {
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
inline entry_spec entry_with_long_position_codes(const std::string& name) {
    block_code code = flat_code();
    code.position_lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    bit_writer writer;
    put_block_header(writer, 3, code);
    for (const char byte : std::string("abc")) put_literal(writer, code, byte);
    return raw_entry(name, 1, writer, "abc");
}

// A method 1 entry that reads a block header and gives out no tree node.
inline entry_spec constant_entry(const std::string& name) {
    bit_writer writer;
    put_constant_block(writer, 5, 'z');
    return raw_entry(name, 1, writer, "zzzzz");
}

// A method 1 entry whose position list is all zero: the block's code-length
// code stands for the position code, and its symbol 17 for tree node 17,
// which only an entry before it gave out.
inline entry_spec code_length_code_as_position_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 2, 16);
    put_all_code_length_code(writer);
    std::vector<std::uint8_t> lengths(510, 0);
    lengths['a'] = lengths[256] = 1;
    put_literal_lengths(writer, lengths);
    put_small_code(writer, 1, {0}, -1);
    put_bits(writer, 0, 1);        // 'a'
    put_bits(writer, 1, 1);        // a match of 3
    put_bits(writer, 0xF000, 16);  // symbol 17's code, then node 17's left child
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 4;
    entry.file_crc = 0;
    return entry;
}

// Method 1 and method 4 entries that begin with matches reaching before
// their first byte, which read zeros.
inline entry_spec huffman_match_before_start(const std::string& name) {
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

inline entry_spec fast_match_before_start(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 0b100, 3);  // length value 1: a match of 3
    put_bits(writer, 0, 1);      // pointer prefix 0 ...
    put_bits(writer, 300, 9);    // ... and 300: 301 bytes back
    put_bits(writer, 'y', 9);    // a literal
    return raw_entry(name, 4, writer, std::string(3, '\0') + "y");
}

// A Huffman entry whose code-length count is 20: Bad Huffman code ends the run.
inline entry_spec entry_with_bad_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 1, 16);
    put_bits(writer, 20, 5);
    put_bits(writer, 0, 27);
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 10;
    return entry;
}

struct archive_case {
    const char* label;
    std::vector<entry_spec> entries;
};

// Archives of the entries above, each built to break one of the things a
// decode ahead must prove, between entries that a decode ahead may take.
inline std::vector<archive_case> archive_cases() {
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
        {"a fatal error in the middle", {many[0], many[1], entry_with_bad_code("BAD.BIN"), many[2], many[3], many[4]}},
    };
}
