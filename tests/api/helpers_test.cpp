// The helpers of both interfaces that need no archive: the CRC-32 of the
// entries, stamps as the C library's times, and names as UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "api_fixtures.hpp"
#include "enum_callers.h"
#include "oxv/oxv.h"
#include "support/cli_harness.hpp"

namespace {

// Known values from 0, and the same CRC however a run is cut into pieces.
TEST(helpers, crc32_starts_at_0_and_chains_over_pieces) {
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oxv::crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
        EXPECT_EQ(oxv_crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
    }
    EXPECT_EQ(oxv_crc32(0x12345678u, nullptr, 0), 0x12345678u) << "no bytes leave the CRC as it is";

    const bytes data = varied_data(5000, 9);
    const std::uint32_t whole = oxv::crc32(0, data.data(), data.size());
    for (const std::size_t cut : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(200),
                                  std::size_t(4999)}) {
        const std::uint32_t first = oxv_crc32(0, data.data(), cut);
        EXPECT_EQ(oxv::crc32(first, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

std::string time_text(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
    return text;
}

// Every stamp gives its fields as stored; one that names a real time reads
// back through localtime as the same local time, any other is -1.
TEST(helpers, stamps_give_their_fields_and_a_local_time_when_real) {
    const struct {
        int year, month, day, hour, minute, second;
        bool real;
    } cases[] = {
        {2001, 2, 3, 4, 5, 6, true},      {1980, 1, 1, 0, 0, 0, true},     {2107, 12, 31, 23, 59, 58, true},
        {2000, 2, 29, 12, 0, 0, true},    {2001, 2, 29, 12, 0, 0, false},  {2100, 2, 29, 12, 0, 0, false},
        {2001, 0, 10, 12, 0, 0, false},   {2001, 13, 10, 12, 0, 0, false}, {2001, 4, 31, 12, 0, 0, false},
        {2001, 5, 0, 12, 0, 0, false},    {2001, 5, 10, 24, 0, 0, false},  {2001, 5, 10, 12, 60, 0, false},
        {2001, 5, 10, 12, 0, 60, false},
    };
    for (const auto& c : cases) {
        const std::uint32_t stamp = make_dos_stamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::string shown = time_text(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::tm fields = oxv::stamp_to_tm(stamp);
        const std::tm c_fields = oxv_stamp_to_tm(stamp);
        for (const std::tm& f : {fields, c_fields}) {
            EXPECT_EQ(f.tm_year, c.year - 1900) << shown;
            EXPECT_EQ(f.tm_mon, c.month - 1) << shown;
            EXPECT_EQ(f.tm_mday, c.day) << shown;
            EXPECT_EQ(f.tm_hour, c.hour) << shown;
            EXPECT_EQ(f.tm_min, c.minute) << shown;
            EXPECT_EQ(f.tm_sec, c.second) << shown;
            EXPECT_EQ(f.tm_isdst, -1) << shown;
        }
        EXPECT_EQ(oxv::stamp_names_real_time(stamp), c.real) << shown;
        const std::time_t time = oxv::stamp_to_time(stamp);
        EXPECT_EQ(oxv_stamp_to_time(stamp), time) << shown;
        if (!c.real) {
            EXPECT_EQ(time, std::time_t(-1)) << shown;
            continue;
        }
        std::tm local{};
        ASSERT_NE(localtime_r(&time, &local), nullptr) << shown;
        EXPECT_EQ(time_text(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec),
                  shown);
    }
}

// Each mode on the texts that tell the modes apart: code page 437, UTF-8
// from newer tools, and bytes that only look like UTF-8.
TEST(helpers, texts_read_as_utf8_in_each_mode) {
    using oxv::name_mode;
    const struct {
        const char* text;
        name_mode mode;
        const char* utf8;
    } cases[] = {
        {"plain.txt", name_mode::automatic, "plain.txt"},
        {"caf\x82", name_mode::automatic, "caf\xC3\xA9"},                             // é of code page 437
        {"caf\xC3\xA9", name_mode::automatic, "caf\xC3\xA9"},                         // UTF-8 already
        {"\xF0\x9F\x98\x80", name_mode::automatic, "\xF0\x9F\x98\x80"},               // four bytes
        {"\xC3\xA9\xFF", name_mode::automatic, "\xE2\x94\x9C\xE2\x8C\x90\xC2\xA0"},   // not UTF-8 as a whole
        {"\xC0\xAF", name_mode::automatic, "\xE2\x94\x94\xC2\xBB"},                   // overlong
        {"\xED\xA0\x80", name_mode::automatic, "\xCF\x86\xC3\xA1\xC3\x87"},           // a surrogate
        {"\xF4\x90\x80\x80", name_mode::automatic, "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87"},  // past U+10FFFF
        {"caf\xC3\xA9", name_mode::cp437, "caf\xE2\x94\x9C\xE2\x8C\x90"},
        {"\x80\x9E\xE9\xFF", name_mode::cp437, "\xC3\x87\xE2\x82\xA7\xCE\x98\xC2\xA0"},
        {"a\xFF" "b", name_mode::utf8, "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82" "a", name_mode::utf8, "\xEF\xBF\xBD\xEF\xBF\xBD" "a"},            // a cut sequence
        {"caf\xC3\xA9", name_mode::utf8, "caf\xC3\xA9"},
        {"\xED\xA0\x80", name_mode::utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\x82\xC3", name_mode::raw, "caf\x82\xC3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oxv::text_utf8(c.text, c.mode), c.utf8) << c.text << " in mode " << int(c.mode);
    }
}

// The words of the name modes, as the programs' options spell them, and the
// file names a collection takes for archives.
TEST(helpers, name_mode_words_and_archive_file_names) {
    EXPECT_EQ(oxv::name_mode_named("auto"), oxv::name_mode::automatic);
    EXPECT_EQ(oxv::name_mode_named("cp437"), oxv::name_mode::cp437);
    EXPECT_EQ(oxv::name_mode_named("utf8"), oxv::name_mode::utf8);
    EXPECT_EQ(oxv::name_mode_named("raw"), oxv::name_mode::raw);
    for (const char* word : {"", "AUTO", "utf-8", "raw "}) EXPECT_FALSE(oxv::name_mode_named(word)) << word;
    const struct {
        const char* name;
        bool archive;
    } cases[] = {
        {"a.oxv", true}, {"OLD.OXV", true}, {"Mixed.OxV", true}, {".oxv", true},
        {"a.oxv.bak", false}, {"oxv", false}, {"a.ox", false}, {"a_oxv", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(oxv::is_archive_file_name(c.name), c.archive) << c.name;
}

// UTF-8 back into code page 437 through the same table: every character it
// has, none it lacks, and nothing that is not well-formed UTF-8.
TEST(helpers, texts_written_in_code_page_437) {
    const struct {
        const char* utf8;
        std::optional<std::string> cp437;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\x81\xE1" "e"},                // Grüße
        {"\xE2\x95\x94\xE2\x95\x90\xCE\xA3\xC2\xA0", "\xC9\xCD\xE4\xFF"},  // ╔═Σ and a no-break space
        {"\xC3\x98l", std::nullopt},                                   // Ø
        {"\xF0\x9F\x98\x80", std::nullopt},                            // four bytes
        {"a\x82", std::nullopt},                                        // no UTF-8
        {"\xC0\xAF", std::nullopt},                                     // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(oxv::text_cp437(c.utf8), c.cp437) << c.utf8;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string stored(1, char(byte));
        EXPECT_EQ(oxv::text_cp437(oxv::text_utf8(stored, oxv::name_mode::cp437)), stored) << byte;
    }
}

// The whole stored path tells whether a name is UTF-8, so that the bare name
// reads as it does at the end of the path; extraction names the file as the
// caller gives it, with every check applied to that name.
TEST(helpers, names_in_a_mode_and_extraction_under_them) {
    archive_spec plan;
    plan.entries = {api_entry("D\x82R\\\xC3\xA9.TXT", 0, {'a'}), api_entry("\xC3\xA9\\..\\X", 0, {'b'})};
    const bytes stored = build_archive(plan);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), oxv::error::none);
    bool found = false;
    ASSERT_EQ(archive.next_entry(found), oxv::error::none);
    EXPECT_EQ(oxv::name_utf8(archive.entry(), oxv::name_form::bare), "\xE2\x94\x9C\xE2\x8C\x90.TXT");
    const std::string name =
        oxv::extraction_directory::output_name(archive.entry(), oxv::name_form::stored_path, oxv::name_mode::cp437);
    EXPECT_EQ(name, "D\xC3\xA9R/\xE2\x94\x9C\xE2\x8C\x90.TXT");
    const scratch_directory scratch;
    oxv::extraction_directory directory;
    ASSERT_EQ(directory.open(scratch.path), oxv::error::none);
    directory.create_missing_directories(true);
    oxv::crc_check check;
    EXPECT_EQ(archive.extract_file(directory, "own/" + name, check), oxv::error::none);
    EXPECT_EQ(read_file(scratch.path + "/own/" + name), bytes{'a'});
    ASSERT_EQ(archive.next_entry(found), oxv::error::none);
    const std::string unsafe =
        oxv::extraction_directory::output_name(archive.entry(), oxv::name_form::stored_path, oxv::name_mode::automatic);
    EXPECT_EQ(unsafe, "\xC3\xA9/../X");
    EXPECT_EQ(archive.extract_file(directory, unsafe, check), oxv::error::unsafe_path);
}

struct c_name {
    oxv_error result = OXV_MISUSE;
    std::string text;
};

c_name c_name_of(const oxv_header* header, int mode, int form) {
    char* name = reinterpret_cast<char*>(1);
    c_name got{name_in_mode(header, mode, form, &name), {}};
    if (name != nullptr) got.text = name;
    oxv_free(name);
    return got;
}

// Both interfaces read the names of entries from both hosts alike, bare or
// whole; the C one refuses what it cannot read and leaves no string then.
TEST(helpers, entry_names_in_both_interfaces) {
    archive_spec plan;
    plan.main_header.name = "ARCHIV\x84.OXV";
    entry_spec native = api_entry("DIR\\caf\x82.txt", 0, {'n'});
    entry_spec newer = api_entry("d\xC3\xAE" "r\\\xC3\xA9t\xC3\xA9", 0, {'u'});
    entry_spec foreign = api_entry("D\\\xC1" "b", 0, {'f'});
    foreign.host_os = 2;
    plan.entries = {native, newer, foreign};
    const bytes stored = build_archive(plan);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), oxv::error::none);
    oxv_archive* c_archive = nullptr;
    ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &c_archive), OXV_OK);

    const struct {
        const char* stored_path;
        const char* bare;
    } expected[] = {
        {"DIR\\caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"d\xC3\xAE" "r\\\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"D\\Ab", "Ab"},
    };
    EXPECT_EQ(oxv::name_utf8(archive.archive_header()), "ARCHIV\xC3\xA4.OXV");
    EXPECT_EQ(c_name_of(oxv_archive_main_header(c_archive), OXV_NAME_MODE_AUTO, OXV_NAME_STORED_PATH).text,
              "ARCHIV\xC3\xA4.OXV");
    for (const auto& names : expected) {
        bool found = false;
        ASSERT_EQ(archive.next_entry(found), oxv::error::none);
        int c_found = 0;
        ASSERT_EQ(oxv_archive_next(c_archive, &c_found), OXV_OK);
        const oxv_header* header = oxv_archive_entry(c_archive);
        EXPECT_EQ(oxv::name_utf8(archive.entry()), names.stored_path);
        EXPECT_EQ(oxv::name_utf8(archive.entry(), oxv::name_form::bare), names.bare);
        const c_name whole = c_name_of(header, OXV_NAME_MODE_AUTO, OXV_NAME_STORED_PATH);
        EXPECT_EQ(whole.result, OXV_OK);
        EXPECT_EQ(whole.text, names.stored_path);
        EXPECT_EQ(c_name_of(header, OXV_NAME_MODE_AUTO, OXV_NAME_BARE).text, names.bare);
        EXPECT_EQ(c_name_of(header, OXV_NAME_MODE_RAW, OXV_NAME_STORED_PATH).text, archive.entry().stored_name);
    }
    const oxv_header* header = oxv_archive_entry(c_archive);
    for (const auto& [mode, form] : {std::pair{-1, 0}, {4, 0}, {1000, 1}, {0, -1}, {0, 2}}) {
        const c_name refused = c_name_of(header, mode, form);
        EXPECT_EQ(refused.result, OXV_MISUSE) << mode << " " << form;
        EXPECT_EQ(refused.text, "") << "no string is left on a refusal";
    }
    EXPECT_EQ(c_name_of(nullptr, OXV_NAME_MODE_AUTO, OXV_NAME_BARE).result, OXV_MISUSE);
    EXPECT_EQ(oxv_entry_name_utf8(header, OXV_NAME_MODE_AUTO, OXV_NAME_BARE, nullptr), OXV_MISUSE);
    oxv_archive_close(c_archive);
}

}  // namespace
