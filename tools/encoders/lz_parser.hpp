// LZ77 parsing shared by both encoders: hash chains over 4-byte prefixes and
// the nearest 3-byte one,
// greedy or lazy match selection, and items handed out in batches so that the
// caller can code one block at a time without holding the parse of the whole
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr int min_match_length = 3;
constexpr int max_match_length = 256;
// Distances are kept below the chain array's size, so a chain entry met
// during a search was never overwritten by a newer position.
constexpr std::uint32_t chain_span = 32768;

// One literal/length symbol of the parse.
struct lz_item {
    std::uint16_t length = 0;  // 0: a literal; 3 to 256: a match
    std::uint16_t value = 0;   // the literal byte, or the match distance minus one
};

struct parse_options {
    std::uint32_t max_distance = 26624;  // 1 to 32767
    int max_chain = 256;                 // chain steps per search; 0 finds no match at all
    int nice_length = max_match_length;  // a match this long ends the search
    int good_length = 32;                // a current match this long cuts the lazy search to a quarter
    int max_lazy = 128;                  // no lazy search once the current match is this long
    bool lazy = true;
    // Matches of 3 bytes from farther back than this are not worth their
    // position bits and are dropped; 0 drops none.
    std::uint32_t far_short_distance = 0;
};

struct match_result {
    int length = 0;  // 0 when no match of at least 3 bytes was found
    std::uint32_t distance = 0;
};

struct lz_parser {
    std::span<const std::uint8_t> data;
    parse_options options;
    std::size_t position = 0;         // first byte not yet covered by an item
    std::size_t inserted = 0;         // positions below this are in the chains
    std::vector<std::int32_t> head3;  // latest position for each 3-byte hash, -1 for none
    std::vector<std::int32_t> head;   // latest position for each 4-byte hash, -1 for none
    std::vector<std::int32_t> prev;   // previous position of the same 4-byte hash, by position modulo chain_span
    // A match found at cached_position by the lazy look-ahead, reused there.
    std::size_t cached_position = SIZE_MAX;
    match_result cached_match;
};

// The first `history` bytes of data were coded before, in the same stream:
// matches may reach into them, and the items start behind them.
void start_parser(lz_parser& parser, std::span<const std::uint8_t> data, const parse_options& options,
                  std::size_t history = 0);

// Appends items until `limit` items were appended or the data are covered;
// returns the number appended.
std::size_t parse_items(lz_parser& parser, std::vector<lz_item>& items, std::size_t limit);

// Adds to the chains every position below `end` not yet in them.
void insert_positions(lz_parser& parser, std::size_t end);

// Appends to `matches` every match at `at` that is longer than all nearer
// ones, by increasing length, none reaching past `end`; the nearest distance
// for each length thus comes first. Positions up to `at` are inserted.
void find_all_matches(lz_parser& parser, std::size_t at, std::size_t end, int chain,
                      std::vector<match_result>& matches);

// The matches of every position of a chunk: those of its position i are
// matches[match_start[i]] up to matches[match_start[i + 1]].
struct chunk_matches {
    std::vector<match_result> matches;
    std::vector<std::uint32_t> match_start;
};

// Finds the matches of every position from the parser's position up to end,
// none reaching past end, and moves the parser to end. Inside a match of
// nice_length or more no others are looked for: the long one is all but
// always the cheapest way through.
void find_chunk_matches(lz_parser& parser, std::size_t end, int max_chain, int nice_length, chunk_matches& found);

inline bool parse_done(const lz_parser& parser) { return parser.position >= parser.data.size(); }
