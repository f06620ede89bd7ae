// The options of an archive, in both interfaces: text delivered as stored
// through every way of reading an entry.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "api_fixtures.hpp"
#include "oxv/oxv.h"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

// Text with every high byte, stored and compressed.
bytes raw_text_archive(bytes& text) {
    text = varied_data(9000, 5);
    for (std::size_t i = 0; i < 256; ++i) text[i * 7] = std::uint8_t(i);
    archive_spec plan;
    for (const char* name : {"t0.txt", "t1.txt", "t4.txt"}) {
        entry_spec entry = api_entry(name, std::uint8_t(name[1] - '0'), text);
        entry.file_type = 1;
        plan.entries.push_back(entry);
    }
    return build_archive(plan);
}

bytes without_bit_7(bytes data) {
    for (std::uint8_t& byte : data) byte &= 0x7F;
    return data;
}

// One way of reading the current entry: its result and the bytes it gave.
struct reading {
    const char* name;
    std::function<error(oxv::archive&, bytes&, const std::string& scratch)> read;
};

const reading cpp_readings[] = {
    {"memory", [](oxv::archive& a, bytes& out, const std::string&) {
         oxv::crc_check check;
         return a.extract_to_memory(out, check);
     }},
    {"function", [](oxv::archive& a, bytes& out, const std::string&) {
         oxv::crc_check check;
         return a.extract_to_function(
             [&](const std::uint8_t* piece, std::size_t count) {
                 out.insert(out.end(), piece, piece + count);
                 return true;
             },
             check);
     }},
    {"descriptor", [](oxv::archive& a, bytes& out, const std::string& scratch) {
         const std::string path = scratch + "/descriptor.out";
         const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         oxv::crc_check check;
         const error result = a.extract_to_descriptor(file, check);
         close(file);
         out = read_file(path);
         return result;
     }},
    {"file", [](oxv::archive& a, bytes& out, const std::string& scratch) {
         oxv::extraction_directory directory;
         EXPECT_EQ(directory.open(scratch), error::none);
         oxv::crc_check check;
         const error result = a.extract_file(directory, oxv::name_form::bare, check);
         const std::string path = scratch + "/" + a.entry().stored_name;
         if (access(path.c_str(), F_OK) == 0) out = read_file(path);
         return result;
     }},
    {"read", [](oxv::archive& a, bytes& out, const std::string&) {
         std::uint8_t buffer[1000];
         for (std::size_t got;;) {
             const error result = a.read(buffer, sizeof buffer, got);
             out.insert(out.end(), buffer, buffer + got);
             if (got == 0 || result != error::none) return result;
         }
     }},
    {"decoded ahead", [](oxv::archive& a, bytes& out, const std::string&) {
         oxv::header_ahead header;
         EXPECT_TRUE(a.lookahead().read_header(a.entry_offset(), header));
         EXPECT_TRUE(a.offer(a.lookahead().decode(header, true, std::size_t(1) << 30)));
         oxv::crc_check check;
         return a.extract_to_memory(out, check);
     }},
};

// Each reading gives the stored bytes with raw text on and loses bit 7 with
// it off, with the CRC matching either way.
TEST(archive_options, raw_text_reaches_every_reading_with_the_crc_unchanged) {
    bytes text;
    const bytes stored = raw_text_archive(text);
    for (const bool raw : {true, false}) {
        for (const reading& way : cpp_readings) {
            const scratch_directory scratch;
            oxv::archive archive;
            ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
            archive.set_raw_text(raw);
            for (bool found; archive.next_entry(found) == error::none && found;) {
                bytes out;
                EXPECT_EQ(way.read(archive, out, scratch.path), error::none) << way.name;
                EXPECT_EQ(out, raw ? text : without_bit_7(text))
                    << way.name << " raw " << raw << " " << archive.entry().stored_name;
            }
        }
    }
}

int collect(void* context, const unsigned char* piece, size_t count) {
    static_cast<bytes*>(context)->insert(static_cast<bytes*>(context)->end(), piece, piece + count);
    return 1;
}

TEST(archive_options, raw_text_through_the_c_interface) {
    bytes text;
    const bytes stored = raw_text_archive(text);
    for (const int raw : {1, 0}) {
        oxv_archive* archive = nullptr;
        ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
        oxv_archive_set_raw_text(archive, raw);
        const bytes expected = raw ? text : without_bit_7(text);
        for (int found; oxv_archive_next(archive, &found) == OXV_OK && found;) {
            bytes out;
            oxv_crc_check check{};
            EXPECT_EQ(oxv_archive_extract_to_function(archive, collect, &out, &check), OXV_OK);
            EXPECT_EQ(check.stored, check.computed);
            EXPECT_EQ(out, expected) << "raw " << raw;
        }
        oxv_archive_close(archive);
    }
    oxv_archive_set_raw_text(nullptr, 1);
}

}  // namespace
