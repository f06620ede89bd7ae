// Stream layout, per block: a 16-bit symbol count (0 for 65536); the
// code-length code (5-bit count, 3-bit lengths with a unary extension, a 2-bit
// zero run behind the third length); the literal/length lengths coded with it
// behind a 9-bit count; the position code (5-bit count, no zero run); then the
// symbols, each match symbol followed at once by its position symbol and the
// position's extra bits. A count of 0 instead of a code sends one constant
// symbol that costs no bits. The stream has no end marker: the decoder stops
// at the original size.
#include "huffman_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <numeric>
#include <utility>

#include "bit_writer.hpp"
#include "lz_parser.hpp"

namespace {

constexpr int length_symbols = 19;  // the code-length alphabet
constexpr int longest_code = 16;
constexpr int first_match_symbol = 256 - min_match_length;  // symbol = length + 253
constexpr std::uint32_t window_bytes = 26624;

// One entry of the literal/length length list as coded with the code-length
// alphabet: a symbol and the extra bits behind it.
struct length_token {
    std::uint8_t symbol;
    std::uint16_t extra;
    std::uint8_t extra_bits;
};

int position_symbol(std::uint32_t position) { return position == 0 ? 0 : std::bit_width(position); }

// A code for the frequencies, in the count-0 form or padded to two symbols
// when at most one symbol is in use.
huffman_code make_code(std::span<const std::uint32_t> frequencies, const huffman_options& options) {
    huffman_code code;
    const auto symbols = frequencies.size();
    std::size_t used = 0;
    std::size_t lone = 0;
    for (std::size_t s = 0; s < symbols; ++s) {
        if (frequencies[s] != 0) {
            ++used;
            lone = s;
        }
    }
    if (used <= 1) {
        if (options.constant_codes) return constant_code(static_cast<int>(lone));
        code.lengths.assign(symbols, 0);
        code.lengths[lone] = 1;
        code.lengths[lone == 0 ? 1 : 0] = 1;
    } else {
        code.lengths = build_code_lengths(frequencies, options.max_code_length);
    }
    return code;
}

// Counts the bits a block would take, in place of a bit_writer: blocks are
// costed far more often than written.
struct bit_counter {
    std::uint64_t bits = 0;
};

void put_bits(bit_counter& counter, std::uint32_t, int count) { counter.bits += static_cast<std::uint64_t>(count); }

void put_symbol(bit_counter& counter, const huffman_code& code, int symbol) {
    if (!code.constant) counter.bits += code.lengths[static_cast<std::size_t>(symbol)];
}

void put_symbol(bit_writer& writer, const huffman_code& code, int symbol) {
    if (code.constant) {
        assert(symbol == code.constant_symbol);
        return;
    }
    assert(code.lengths[static_cast<std::size_t>(symbol)] != 0);
    put_bits(writer, code.codes[static_cast<std::size_t>(symbol)], code.lengths[static_cast<std::size_t>(symbol)]);
}

// 0 to 6 in three bits; 7 and more as 111, one 1 bit for each step above 7
// and a closing 0.
template <typename Writer>
void put_small_length(Writer& writer, int length) {
    if (length < 7) {
        put_bits(writer, static_cast<std::uint32_t>(length), 3);
        return;
    }
    put_bits(writer, 7, 3);
    const int ones = length - 7;
    put_bits(writer, ((1u << ones) - 1) << 1, ones + 1);
}

// A small code (code-length or position code): the 5-bit count, and the
// lengths; when zero_run_after is reached, a 2-bit run of zero lengths.
template <typename Writer>
void put_small_code(Writer& writer, const huffman_code& code, int zero_run_after) {
    if (code.constant) {
        put_bits(writer, 0, 5);
        put_bits(writer, code.constant_symbol, 5);
        return;
    }
    int count = static_cast<int>(code.lengths.size());
    while (count > 0 && code.lengths[static_cast<std::size_t>(count - 1)] == 0) --count;
    assert(count > 0);
    put_bits(writer, static_cast<std::uint32_t>(count), 5);
    int i = 0;
    while (i < count) {
        put_small_length(writer, code.lengths[static_cast<std::size_t>(i)]);
        ++i;
        if (i == zero_run_after) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < count && code.lengths[static_cast<std::size_t>(i + zeros)] == 0) ++zeros;
            put_bits(writer, static_cast<std::uint32_t>(zeros), 2);
            i += zeros;
        }
    }
}

// The literal/length lengths up to the last non-zero one, with zero runs
// folded: symbol 0 one zero, 1 three to 18 zeros, 2 twenty to 531 zeros.
std::vector<length_token> tokenize_lengths(std::span<const std::uint8_t> lengths, int count) {
    std::vector<length_token> tokens;
    int i = 0;
    while (i < count) {
        if (lengths[static_cast<std::size_t>(i)] != 0) {
            tokens.push_back(length_token{static_cast<std::uint8_t>(lengths[static_cast<std::size_t>(i)] + 2), 0, 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < count && lengths[static_cast<std::size_t>(i + run)] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                const int take = std::min(run, 531);
                tokens.push_back(length_token{2, static_cast<std::uint16_t>(take - 20), 9});
                run -= take;
            } else if (run >= 3) {
                const int take = std::min(run, 18);
                tokens.push_back(length_token{1, static_cast<std::uint16_t>(take - 3), 4});
                run -= take;
            } else {
                tokens.push_back(length_token{0, 0, 0});
                --run;
            }
        }
    }
    return tokens;
}

// Everything a block header sends, planned from the block's frequencies.
struct block_histogram {
    std::array<std::uint32_t, literal_symbols> literal{};
    std::array<std::uint32_t, position_symbols> position{};
};

struct block_codes {
    huffman_code literal;
    huffman_code position;
    huffman_code length;               // codes the literal/length lengths; unused when literal is constant
    std::vector<length_token> tokens;  // the literal/length lengths as code-length symbols
    int literal_count = 0;             // lengths sent: up to the last non-zero one
};

void add_to_histogram(block_histogram& histogram, const lz_item& item) {
    if (item.length == 0) {
        ++histogram.literal[item.value];
    } else {
        ++histogram.literal[static_cast<std::size_t>(item.length + first_match_symbol)];
        ++histogram.position[static_cast<std::size_t>(position_symbol(item.value))];
    }
}

// The code-length code and the tokens that send the literal/length lengths.
void plan_length_code(block_codes& plan, const huffman_options& options) {
    if (plan.literal.constant) return;
    int count = literal_symbols;
    while (count > 0 && plan.literal.lengths[static_cast<std::size_t>(count - 1)] == 0) --count;
    plan.literal_count = count;
    plan.tokens = tokenize_lengths(plan.literal.lengths, count);
    std::array<std::uint32_t, length_symbols> frequencies{};
    for (const length_token& token : plan.tokens) ++frequencies[token.symbol];
    plan.length = make_code(frequencies, options);
}

block_codes plan_block(const block_histogram& histogram, const huffman_options& options) {
    block_codes plan;
    plan.literal = make_code(histogram.literal, options);
    plan.position = make_code(histogram.position, options);
    plan_length_code(plan, options);
    return plan;
}

void assign_codes(block_codes& plan) {
    for (huffman_code* code : {&plan.literal, &plan.position, &plan.length})
        if (!code->constant) code->codes = assign_canonical_codes(code->lengths);
}

template <typename Writer>
void put_planned_header(Writer& writer, const block_codes& plan, std::size_t symbols) {
    assert(symbols >= 1 && symbols <= 65536);
    put_bits(writer, static_cast<std::uint32_t>(symbols & 0xFFFF), 16);  // 65536 goes out as 0
    if (plan.literal.constant) {
        // The code-length code is read all the same; a constant one is cheapest.
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 5);
        put_bits(writer, 0, 9);
        put_bits(writer, plan.literal.constant_symbol, 9);
    } else {
        put_small_code(writer, plan.length, 3);
        put_bits(writer, static_cast<std::uint32_t>(plan.literal_count), 9);
        for (const length_token& token : plan.tokens) {
            put_symbol(writer, plan.length, token.symbol);
            put_bits(writer, token.extra, token.extra_bits);
        }
    }
    put_small_code(writer, plan.position, -1);
}

void put_block(bit_writer& writer, std::span<const lz_item> items, const huffman_options& options) {
    block_histogram histogram;
    for (const lz_item& item : items) add_to_histogram(histogram, item);
    block_codes plan = plan_block(histogram, options);
    assign_codes(plan);
    put_planned_header(writer, plan, items.size());
    for (const lz_item& item : items) {
        if (item.length == 0)
            put_literal(writer, plan.literal, static_cast<std::uint8_t>(item.value));
        else
            put_match(writer, plan.literal, plan.position, item.length, item.value);
    }
}

// Bits of a block with this histogram, header included, leaving out the
// position extra bits, which do not depend on where blocks end.
std::uint64_t block_cost(const block_histogram& histogram, const huffman_options& options) {
    const block_codes plan = plan_block(histogram, options);
    bit_counter counter;
    put_planned_header(counter, plan, 1);
    std::uint64_t bits = counter.bits;
    if (!plan.literal.constant)
        for (std::size_t s = 0; s < literal_symbols; ++s)
            bits += std::uint64_t{histogram.literal[s]} * plan.literal.lengths[s];
    if (!plan.position.constant)
        for (std::size_t s = 0; s < position_symbols; ++s)
            bits += std::uint64_t{histogram.position[s]} * plan.position.lengths[s];
    return bits;
}

// Block splitting. The pending symbols are cut into segments of
// options.split_symbols; prefix sums of their histograms give the cost of any
// run of segments as one block, and a run is split in two where that saves the
// most bits, recursively. In a long run only every cut_stride-th cut is
// weighed, then those around the best of them: the cost changes slowly from
// one cut to the next, so this finds nearly the same cuts in far less time.
constexpr std::size_t cut_stride = 4;

struct split_state {
    std::vector<block_histogram> prefix;  // prefix[k]: histogram of segments 0 to k - 1
    std::vector<std::size_t> ends;        // segment index at which each block ends
    // The cost of segments first to last - 1 as one block at
    // [first * (segments + 1) + last], or not_costed: a range is weighed again
    // by the split of the range around it.
    std::vector<std::uint64_t> costs;
};

constexpr std::uint64_t not_costed = UINT64_MAX;

block_histogram histogram_between(const split_state& state, std::size_t first, std::size_t last) {
    block_histogram h;
    const block_histogram& a = state.prefix[first];
    const block_histogram& b = state.prefix[last];
    for (std::size_t s = 0; s < literal_symbols; ++s) h.literal[s] = b.literal[s] - a.literal[s];
    for (std::size_t s = 0; s < position_symbols; ++s) h.position[s] = b.position[s] - a.position[s];
    return h;
}

std::uint64_t cost_between(split_state& state, std::size_t first, std::size_t last, const huffman_options& options) {
    std::uint64_t& cost = state.costs[first * state.prefix.size() + last];
    if (cost == not_costed) cost = block_cost(histogram_between(state, first, last), options);
    return cost;
}

void split_range(split_state& state, std::size_t first, std::size_t last, std::uint64_t whole_cost,
                 const huffman_options& options) {
    std::uint64_t best_cost = whole_cost;
    std::size_t best_cut = first;
    std::uint64_t best_left = 0;
    std::uint64_t best_right = 0;
    const auto weigh = [&](std::size_t cut) {
        const std::uint64_t left = cost_between(state, first, cut, options);
        if (left >= best_cost) return;
        const std::uint64_t right = cost_between(state, cut, last, options);
        if (left + right < best_cost) {
            best_cost = left + right;
            best_cut = cut;
            best_left = left;
            best_right = right;
        }
    };
    const std::size_t stride = last - first > 2 * cut_stride ? cut_stride : 1;
    for (std::size_t cut = first + stride; cut < last; cut += stride) weigh(cut);
    if (stride > 1 && best_cut != first) {
        const std::size_t coarse = best_cut;
        for (std::size_t cut = coarse - stride + 1; cut < std::min(last, coarse + stride); ++cut) weigh(cut);
    }
    if (best_cut == first) {
        state.ends.push_back(last);
        return;
    }
    split_range(state, first, best_cut, best_left, options);
    split_range(state, best_cut, last, best_right, options);
}

// Block lengths, in symbols, for the pending items.
std::vector<std::size_t> choose_blocks(std::span<const lz_item> items, const huffman_options& options) {
    const std::size_t segment_symbols = options.split_symbols;
    const std::size_t segments = (items.size() + segment_symbols - 1) / segment_symbols;
    if (segments <= 1 || options.block_symbols <= segment_symbols) return {items.size()};
    split_state state;
    state.prefix.resize(segments + 1);
    for (std::size_t k = 0; k < segments; ++k) {
        state.prefix[k + 1] = state.prefix[k];
        const std::size_t end = std::min(items.size(), (k + 1) * segment_symbols);
        for (std::size_t i = k * segment_symbols; i < end; ++i) add_to_histogram(state.prefix[k + 1], items[i]);
    }
    state.costs.assign((segments + 1) * (segments + 1), not_costed);
    split_range(state, 0, segments, cost_between(state, 0, segments, options), options);
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t end_segment : state.ends) {
        const std::size_t end = std::min(items.size(), end_segment * segment_symbols);
        lengths.push_back(end - start);
        start = end;
    }
    return lengths;
}

// Cost-based parsing. The matches of every position of a chunk are found
// first; then a pass from the chunk's end backwards finds the cheapest way to
// each position's end under a cost model, and the model is rebuilt from the
// symbols chosen and the pass repeated. The model carries over to the next
// chunk.
struct cost_model {
    std::array<std::uint32_t, literal_symbols> literal{};    // bits of each literal/length symbol
    std::array<std::uint32_t, position_symbols> position{};  // bits of each position symbol, extra bits included
};

struct optimal_state {
    chunk_matches found;
    std::vector<std::uint32_t> cost;  // bits from a chunk position to the chunk's end
    std::vector<lz_item> choice;      // the first item of that cheapest way
    bool have_model = false;
    cost_model model;
};

// Code lengths of the histogram with every count raised by one, so that
// symbols not seen yet still have a price.
cost_model model_from_histogram(const block_histogram& histogram) {
    cost_model model;
    std::array<std::uint32_t, literal_symbols> literal;
    for (std::size_t s = 0; s < literal_symbols; ++s) literal[s] = histogram.literal[s] + 1;
    std::array<std::uint32_t, position_symbols> position;
    for (std::size_t s = 0; s < position_symbols; ++s) position[s] = histogram.position[s] + 1;
    const std::vector<std::uint8_t> literal_lengths = build_code_lengths(literal, longest_code);
    const std::vector<std::uint8_t> position_lengths = build_code_lengths(position, longest_code);
    for (std::size_t s = 0; s < literal_symbols; ++s) model.literal[s] = literal_lengths[s];
    for (std::size_t s = 0; s < position_symbols; ++s)
        model.position[s] = position_lengths[s] + (s > 1 ? static_cast<std::uint32_t>(s - 1) : 0);
    return model;
}

block_histogram histogram_of(std::span<const lz_item> items) {
    block_histogram histogram;
    for (const lz_item& item : items) add_to_histogram(histogram, item);
    return histogram;
}

// Taking the longest match wherever there is one: a first parse from which
// the first model is made.
void choose_longest(optimal_state& state, std::span<const std::uint8_t> chunk, std::vector<lz_item>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < chunk.size()) {
        const std::uint32_t first = state.found.match_start[i];
        const std::uint32_t last = state.found.match_start[i + 1];
        if (first == last) {
            out.push_back(lz_item{0, chunk[i]});
            ++i;
            continue;
        }
        const match_result& match = state.found.matches[last - 1];
        out.push_back(
            lz_item{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance - 1)});
        i += static_cast<std::size_t>(match.length);
    }
}

void choose_cheapest(optimal_state& state, std::span<const std::uint8_t> chunk, std::vector<lz_item>& out) {
    const std::size_t n = chunk.size();
    const cost_model& model = state.model;
    state.cost.assign(n + 1, 0);
    state.choice.resize(n);
    for (std::size_t i = n; i-- > 0;) {
        std::uint32_t best = model.literal[chunk[i]] + state.cost[i + 1];
        lz_item best_item{0, chunk[i]};
        int shorter = min_match_length - 1;
        for (std::uint32_t m = state.found.match_start[i]; m < state.found.match_start[i + 1]; ++m) {
            const match_result& match = state.found.matches[m];
            const std::uint32_t position = match.distance - 1;
            const std::uint32_t position_cost = model.position[static_cast<std::size_t>(position_symbol(position))];
            for (int length = shorter + 1; length <= match.length; ++length) {
                const std::uint32_t total = model.literal[static_cast<std::size_t>(length + first_match_symbol)] +
                                            position_cost + state.cost[i + static_cast<std::size_t>(length)];
                if (total < best) {
                    best = total;
                    best_item = lz_item{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(position)};
                }
            }
            shorter = match.length;
        }
        state.cost[i] = best;
        state.choice[i] = best_item;
    }
    out.clear();
    for (std::size_t i = 0; i < n;) {
        out.push_back(state.choice[i]);
        i += state.choice[i].length == 0 ? 1 : state.choice[i].length;
    }
}

// Cost-based parsing looks at no fewer bytes at a time, however small the
// blocks: matches stop at a chunk's end, and the model is rebuilt per chunk.
constexpr std::size_t min_chunk_bytes = 16384;

// Parses up to chunk_bytes bytes from the parser's position and appends the
// items; matches stay inside the chunk.
void parse_chunk_by_cost(lz_parser& parser, optimal_state& state, std::size_t chunk_bytes, std::vector<lz_item>& items,
                         const huffman_options& options) {
    const std::size_t start = parser.position;
    const std::size_t end = std::min(parser.data.size(), start + chunk_bytes);
    const std::size_t n = end - start;
    find_chunk_matches(parser, end, options.max_chain, options.nice_length, state.found);

    const std::span<const std::uint8_t> chunk = parser.data.subspan(start, n);
    std::vector<lz_item> chosen;
    if (!state.have_model) {
        choose_longest(state, chunk, chosen);
        state.model = model_from_histogram(histogram_of(chosen));
        state.have_model = true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        choose_cheapest(state, chunk, chosen);
        state.model = model_from_histogram(histogram_of(chosen));
    }
    items.insert(items.end(), chosen.begin(), chosen.end());
}

}  // namespace

// Huffman code lengths, computed in place (Moffat and Katajainen) over
// weights sorted in increasing order: weights[i] becomes the length of the
// i-th lightest symbol. Needs at least two weights.
void minimum_redundancy_lengths(std::vector<std::uint64_t>& weights) {
    const std::size_t n = weights.size();
    // Left to right: each internal node's weight, then its parent's index.
    weights[0] += weights[1];
    std::size_t root = 0;
    std::size_t leaf = 2;
    for (std::size_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || weights[root] < weights[leaf]) {
            weights[next] = weights[root];
            weights[root++] = next;
        } else {
            weights[next] = weights[leaf++];
        }
        if (leaf >= n || (root < next && weights[root] < weights[leaf])) {
            weights[next] += weights[root];
            weights[root++] = next;
        } else {
            weights[next] += weights[leaf++];
        }
    }
    // Right to left: the depth of each internal node.
    weights[n - 2] = 0;
    for (std::size_t next = n - 2; next-- > 0;) weights[next] = weights[weights[next]] + 1;
    // Right to left: the depth of each leaf.
    std::size_t available = 1;
    std::size_t used = 0;
    std::uint64_t depth = 0;
    std::ptrdiff_t inner = static_cast<std::ptrdiff_t>(n) - 2;
    std::ptrdiff_t next = static_cast<std::ptrdiff_t>(n) - 1;
    while (available > 0) {
        while (inner >= 0 && weights[static_cast<std::size_t>(inner)] == depth) {
            ++used;
            --inner;
        }
        while (available > used) {
            weights[static_cast<std::size_t>(next--)] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Sorts keys of frequency (high half) and symbol (low half), made in
// increasing symbol order, by frequency: a stable radix sort a byte at a time
// keeps the symbols of equal frequency in order, as sorting whole keys would,
// in far less time for the few hundred keys of a block.
void sort_by_frequency(std::vector<std::uint64_t>& keys) {
    std::uint64_t largest = 0;
    for (const std::uint64_t key : keys) largest = std::max(largest, key >> 32);
    std::vector<std::uint64_t> sorted(keys.size());
    for (int shift = 32; shift < 64 && (largest >> (shift - 32)) != 0; shift += 8) {
        std::array<std::uint32_t, 257> start{};
        for (const std::uint64_t key : keys) ++start[((key >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (const std::uint64_t key : keys) sorted[start[(key >> shift) & 0xFF]++] = key;
        keys.swap(sorted);
    }
}

std::vector<std::uint8_t> build_code_lengths(std::span<const std::uint32_t> frequencies, int max_length) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    // Symbols in use by increasing frequency, ties by symbol: frequency in the
    // high half of the key, symbol in the low half.
    std::vector<std::uint64_t> keys;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) keys.push_back((std::uint64_t{frequencies[s]} << 32) | s);
    const std::size_t used = keys.size();
    if (used == 0) return lengths;
    if (used == 1) {
        lengths[static_cast<std::uint32_t>(keys[0])] = 1;
        return lengths;
    }
    sort_by_frequency(keys);
    std::vector<std::uint32_t> order(used);
    std::vector<std::uint64_t> weights(used);
    for (std::size_t i = 0; i < used; ++i) {
        order[i] = static_cast<std::uint32_t>(keys[i]);
        weights[i] = keys[i] >> 32;
    }
    const int limit = std::max(std::min(max_length, longest_code), static_cast<int>(std::bit_width(used - 1)));
    assert(limit <= longest_code);
    minimum_redundancy_lengths(weights);
    if (weights[0] <= static_cast<std::uint64_t>(limit)) {
        for (std::size_t i = 0; i < used; ++i) lengths[order[i]] = static_cast<std::uint8_t>(weights[i]);
        return lengths;
    }

    // Too long for the limit: package-merge. List 0 holds the leaves; list d merges the leaves with
    // the pairs of list d - 1. Choosing the 2 * used - 2 cheapest items of
    // the last list and, recursively, the items inside the chosen pairs,
    // gives each symbol as many appearances as its code has bits. Leaves
    // appear in every list in the same order, so each list contributes a
    // prefix of `order`, and only the leaf flags of the lists need keeping.
    std::vector<std::vector<bool>> is_leaf(static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < used; ++i) weights[i] = frequencies[order[i]];
    is_leaf[0].assign(used, true);
    std::vector<std::uint64_t> merged;
    for (int depth = 1; depth < limit; ++depth) {
        merged.clear();
        std::vector<bool>& flags = is_leaf[static_cast<std::size_t>(depth)];
        flags.clear();
        std::size_t leaf = 0;
        std::size_t pair = 0;
        const std::size_t pairs = weights.size() / 2;
        while (leaf < used || pair < pairs) {
            const bool take_leaf =
                pair >= pairs || (leaf < used && frequencies[order[leaf]] <= weights[2 * pair] + weights[2 * pair + 1]);
            if (take_leaf) {
                merged.push_back(frequencies[order[leaf]]);
                flags.push_back(true);
                ++leaf;
            } else {
                merged.push_back(weights[2 * pair] + weights[2 * pair + 1]);
                flags.push_back(false);
                ++pair;
            }
        }
        weights.swap(merged);
    }
    std::size_t take = 2 * used - 2;
    for (int depth = limit - 1; depth >= 0; --depth) {
        const std::vector<bool>& flags = is_leaf[static_cast<std::size_t>(depth)];
        assert(take <= flags.size());
        std::size_t leaves = 0;
        for (std::size_t i = 0; i < take; ++i) leaves += flags[i] ? 1 : 0;
        for (std::size_t i = 0; i < leaves; ++i) ++lengths[order[i]];
        take = 2 * (take - leaves);
    }
    return lengths;
}

std::vector<std::uint16_t> assign_canonical_codes(std::span<const std::uint8_t> lengths) {
    std::array<std::uint32_t, longest_code + 2> count{};
    for (std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    std::array<std::uint32_t, longest_code + 2> next{};
    std::uint32_t code = 0;
    for (int length = 1; length <= longest_code; ++length) {
        code = (code + count[static_cast<std::size_t>(length - 1)]) << 1;
        next[static_cast<std::size_t>(length)] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
    return codes;
}

huffman_code constant_code(int symbol) {
    huffman_code code;
    code.constant = true;
    code.constant_symbol = static_cast<std::uint16_t>(symbol);
    return code;
}

huffman_code code_of_lengths(std::vector<std::uint8_t> lengths) {
    huffman_code code;
    code.codes = assign_canonical_codes(lengths);
    code.lengths = std::move(lengths);
    return code;
}

void put_block_header(bit_writer& writer, std::uint32_t symbols, const huffman_code& literal,
                      const huffman_code& position) {
    block_codes plan{literal, position, {}, {}, 0};
    plan_length_code(plan, huffman_options{});
    assign_codes(plan);
    put_planned_header(writer, plan, symbols);
}

void put_literal(bit_writer& writer, const huffman_code& literal, std::uint8_t byte) {
    put_symbol(writer, literal, byte);
}

void put_match(bit_writer& writer, const huffman_code& literal, const huffman_code& position, int length,
               std::uint32_t position_value) {
    assert(length >= min_match_length && length <= max_match_length && position_value < window_bytes);
    put_symbol(writer, literal, length + first_match_symbol);
    const int j = position_symbol(position_value);
    put_symbol(writer, position, j);
    if (j > 1) put_bits(writer, position_value - (1u << (j - 1)), j - 1);
}

std::vector<std::uint8_t> encode_huffman_stream(std::span<const std::uint8_t> data, const huffman_options& options) {
    bit_writer writer;
    encode_huffman_stream(writer, data, 0, options);
    return finish_bits(writer);
}

void encode_huffman_stream(bit_writer& writer, std::span<const std::uint8_t> data, std::size_t history,
                           const huffman_options& requested) {
    huffman_options options = requested;
    options.block_symbols = std::clamp<std::uint32_t>(options.block_symbols, 1, 65536);
    options.max_code_length = std::clamp(options.max_code_length, 1, longest_code);
    options.split_symbols = std::max<std::uint32_t>(options.split_symbols, 1);
    parse_options parse;
    parse.max_distance = std::min<std::uint32_t>(std::uint32_t{options.max_position} + 1, window_bytes);
    parse.max_chain = options.literals_only ? 0 : options.max_chain;
    parse.nice_length = options.nice_length;
    parse.lazy = options.lazy;
    parse.good_length = options.good_length;
    parse.max_lazy = options.max_lazy;
    parse.far_short_distance = 8192;
    lz_parser parser;
    start_parser(parser, data, parse, history);
    const bool cost_based = options.cost_based_parse && parse.max_chain > 0;
    optimal_state optimal;
    // Items parsed but not yet written, from `first` on. While more follow,
    // the last block chosen stays pending, to be chosen again with the items
    // behind it, if it is at most half the largest block.
    std::vector<lz_item> items;
    std::size_t first = 0;
    for (;;) {
        if (!parse_done(parser) && items.size() - first < options.block_symbols) {
            items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first));
            first = 0;
            const std::size_t room = options.block_symbols - items.size();
            if (cost_based)
                parse_chunk_by_cost(parser, optimal, std::max(room, min_chunk_bytes), items, options);
            else
                parse_items(parser, items, room);
            continue;
        }
        if (first == items.size()) break;
        const std::size_t window = std::min<std::size_t>(items.size() - first, options.block_symbols);
        const std::span<const lz_item> pending = std::span(items).subspan(first, window);
        const std::vector<std::size_t> blocks = choose_blocks(pending, options);
        const bool more_follow = !parse_done(parser) || items.size() - first > window;
        std::size_t written = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const bool last = b + 1 == blocks.size();
            if (last && more_follow && blocks.size() > 1 && blocks[b] <= options.block_symbols / 2) break;
            put_block(writer, pending.subspan(written, blocks[b]), options);
            written += blocks[b];
        }
        first += written;
    }
}
