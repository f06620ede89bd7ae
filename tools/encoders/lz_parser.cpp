/*
 * Finds LZ77 matches through two hash tables. head3 holds the latest position of each 3-byte hash,
 * and head with prev chains the positions of each 4-byte hash, nearest first. Positions enter the
 * tables through insert_until: those below a search's position go in just before the search, and
 * that position just after it. parse_items picks greedy or lazy matches and appends items, while
 * find_chunk_matches lists every useful match of each position of a chunk. start_parser must run
 * first, resetting the tables, the position and the look-ahead cache.
 */
#include "lz_parser.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Matches of 3 bytes are looked for only at the nearest position whose first
// three bytes hash alike; longer ones along chains of positions whose first
// four bytes hash alike, which stay far shorter than 3-byte chains would.
constexpr int hash3_bits = 15;
constexpr int hash4_bits = 16;
// Chains are indexed by position modulo chain_span; with distances below chain_span, the slot of
// any position still reachable holds that position's own link.
constexpr std::uint32_t chain_mask = chain_span - 1;

std::uint32_t load_u32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

std::uint32_t hash3_at(const std::uint8_t* bytes) {
    const std::uint32_t key = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    return (key * 0x9E3779B1u) >> (32 - hash3_bits);
}

std::uint32_t hash4_at(const std::uint8_t* bytes) { return (load_u32(bytes) * 0x9E3779B1u) >> (32 - hash4_bits); }

// A position needs three bytes left for head3 and four for the chains, so the last ones go into
// head3 only or nowhere. inserted never moves back, so no position is inserted twice and a smaller
// end does nothing.
void insert_until(lz_parser& parser, std::size_t end) {
    const std::size_t size = parser.data.size();
    end = std::min(end, size);
    const std::uint8_t* bytes = parser.data.data();
    for (std::size_t at = parser.inserted; at < end; ++at) {
        if (at + 3 > size) break;
        parser.head3[hash3_at(bytes + at)] = static_cast<std::int32_t>(at);
        if (at + 4 > size) continue;
        const std::uint32_t hash = hash4_at(bytes + at);
        parser.prev[at & chain_mask] = parser.head[hash];
        parser.head[hash] = static_cast<std::int32_t>(at);
    }
    parser.inserted = std::max(parser.inserted, end);
}

// XOR marks the differing bits. On a little-endian machine the first byte in memory is the lowest,
// so trailing zero bits over 8 give its index: with bytes 0 and 1 equal and byte 2 different there
// are 16 to 23 zero bits, giving 2.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        const std::uint64_t difference = x ^ y;
        if (difference != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return length + static_cast<std::size_t>(std::countr_zero(difference)) / 8;
            else
                return length + static_cast<std::size_t>(std::countl_zero(difference)) / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// Looks for matches at `at` among the positions already inserted, none
// reaching past `end`, nearest first. Every match longer than all found before
// goes to `found` when it is given; the longest is returned.
match_result search_matches(lz_parser& parser, std::size_t at, std::size_t end, int chain,
                            std::vector<match_result>* found) {
    match_result best;
    // at must lie below end and the data size; a match stops at 256 bytes and at the nearer of
    // those two.
    const std::size_t limit = std::min<std::size_t>(max_match_length, std::min(end, parser.data.size()) - at);
    if (limit < min_match_length || chain <= 0) return best;
    const std::uint8_t* bytes = parser.data.data();
    const std::uint8_t* here = bytes + at;
    const std::size_t nice = std::min<std::size_t>(static_cast<std::size_t>(parser.options.nice_length), limit);
    const std::size_t max_distance = parser.options.max_distance;
    std::size_t best_length = min_match_length - 1;

    // A position whose first four bytes equal these also shares the first three, so the head3
    // entry is at least as near as any chain candidate; trying it first keeps each length at its
    // nearest distance. The bytes are compared since different keys can share a hash.
    const std::int32_t near = parser.head3[hash3_at(here)];
    if (near >= 0 && at - static_cast<std::size_t>(near) <= max_distance) {
        const std::uint8_t* there = bytes + near;
        if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
            best_length = common_length(there, here, limit);
            best = match_result{static_cast<int>(best_length),
                                static_cast<std::uint32_t>(at - static_cast<std::size_t>(near))};
            if (found != nullptr) found->push_back(best);
            if (best_length >= nice) return best;
        }
    }
    if (limit < 4) return best;
    const std::uint32_t first4 = load_u32(here);
    std::int32_t candidate = parser.head[hash4_at(here)];
    while (candidate >= 0 && chain-- > 0) {
        const std::size_t distance = at - static_cast<std::size_t>(candidate);
        // Chains run nearest first, so the first position beyond max_distance ends the walk.
        if (distance > max_distance) break;
        const std::uint8_t* there = bytes + candidate;
        // A candidate that differs at best_length cannot be longer, so that byte is checked first.
        // It stays inside limit because a match reaching limit is at least nice long and has
        // already ended the search.
        if (there[best_length] == here[best_length] && load_u32(there) == first4) {
            const std::size_t length = common_length(there, here, limit);
            if (length > best_length) {
                best_length = length;
                best = match_result{static_cast<int>(length), static_cast<std::uint32_t>(distance)};
                if (found != nullptr) found->push_back(best);
                if (length >= nice) break;
            }
        }
        candidate = parser.prev[static_cast<std::uint32_t>(candidate) & chain_mask];
    }
    return best;
}

// Searches at `at` with every position before it inserted, then inserts `at`.
match_result find_match(lz_parser& parser, std::size_t at, int chain) {
    insert_until(parser, at);
    match_result best = search_matches(parser, at, parser.data.size(), chain, nullptr);
    // With far_short_distance 4096, a 3-byte match at distance 5000 becomes a literal, while a
    // 4-byte match at that distance is kept.
    if (best.length == min_match_length && parser.options.far_short_distance != 0 &&
        best.distance > parser.options.far_short_distance)
        best = match_result{};
    insert_until(parser, at + 1);
    return best;
}

}  // namespace

void insert_positions(lz_parser& parser, std::size_t end) { insert_until(parser, end); }

void find_all_matches(lz_parser& parser, std::size_t at, std::size_t end, int chain,
                      std::vector<match_result>& matches) {
    insert_until(parser, at);
    search_matches(parser, at, end, chain, &matches);
    insert_until(parser, at + 1);
}

namespace {

void push_literal(lz_parser& parser, std::vector<lz_item>& items) {
    items.push_back(lz_item{0, parser.data[parser.position]});
    ++parser.position;
}

}  // namespace

void start_parser(lz_parser& parser, std::span<const std::uint8_t> data, const parse_options& options,
                  std::size_t history) {
    assert(options.max_distance >= 1 && options.max_distance < chain_span);
    assert(data.size() < (std::size_t{1} << 31) && history <= data.size());
    parser.data = data;
    parser.options = options;
    parser.position = history;
    parser.inserted = 0;
    parser.cached_position = SIZE_MAX;
    if (options.max_chain > 0) {
        parser.head3.assign(std::size_t{1} << hash3_bits, -1);
        parser.head.assign(std::size_t{1} << hash4_bits, -1);
        parser.prev.assign(chain_span, -1);
    }
}

std::size_t parse_items(lz_parser& parser, std::vector<lz_item>& items, std::size_t limit) {
    const std::size_t first = items.size();
    const std::size_t size = parser.data.size();
    const parse_options& options = parser.options;
    while (items.size() - first < limit && parser.position < size) {
        if (options.max_chain <= 0) {
            push_literal(parser, items);
            continue;
        }
        const std::size_t at = parser.position;
        match_result match;
        // The look-ahead has already inserted this position, so a new search here would meet the
        // position itself at distance 0; the match cached from before its insertion is used
        // instead.
        if (parser.cached_position == at) {
            match = parser.cached_match;
        } else {
            match = find_match(parser, at, options.max_chain);
        }
        // With max_chain 256 and good_length 32, a current match of 40 bytes gets a 64-step
        // look-ahead. If the next byte's match is strictly longer, this byte goes out as a literal
        // and the cached match is taken on the next pass.
        if (match.length >= min_match_length && options.lazy && match.length < options.max_lazy && at + 1 < size) {
            const int chain = match.length >= options.good_length ? options.max_chain / 4 : options.max_chain;
            const match_result next = find_match(parser, at + 1, std::max(chain, 1));
            parser.cached_position = at + 1;
            parser.cached_match = next;
            if (next.length > match.length) {
                push_literal(parser, items);
                continue;
            }
        }
        if (match.length >= min_match_length) {
            items.push_back(
                lz_item{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance - 1)});
            parser.position += static_cast<std::size_t>(match.length);
        } else {
            push_literal(parser, items);
        }
    }
    return items.size() - first;
}

void find_chunk_matches(lz_parser& parser, std::size_t end, int max_chain, int nice_length, chunk_matches& found) {
    const std::size_t start = parser.position;
    found.matches.clear();
    // There is one entry per position plus a final one holding the total, so position i's list
    // always ends at match_start[i + 1].
    found.match_start.assign(end - start + 1, 0);
    std::size_t skip_until = start;
    for (std::size_t at = start; at < end; ++at) {
        const std::size_t first = found.matches.size();
        found.match_start[at - start] = static_cast<std::uint32_t>(first);
        if (at < skip_until) continue;
        find_all_matches(parser, at, end, max_chain, found.matches);
        // The last match appended is the longest, since lengths increase. A 256-byte match at 1000
        // with nice_length 256 leaves positions 1001 to 1255 without lists; the next search still
        // inserts them into the chains.
        if (found.matches.size() > first && found.matches.back().length >= nice_length)
            skip_until = at + static_cast<std::size_t>(found.matches.back().length);
    }
    found.match_start[end - start] = static_cast<std::uint32_t>(found.matches.size());
    insert_positions(parser, end);
    parser.position = end;
}
