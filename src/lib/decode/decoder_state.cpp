#include "decode/decoder_state.hpp"

#include <algorithm>
#include <iterator>

namespace oxv::detail {

namespace {

template <typename table>
void copy_table(const table& from, table& to) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

}  // namespace

void take_table_writes(decoder_state& state, const decoder_state& ahead) {
    if (!ahead.writes.codes_read) return;
    state.block_remaining = ahead.block_remaining;
    copy_table(ahead.small_lengths, state.small_lengths);
    copy_table(ahead.small_table, state.small_table);
    copy_table(ahead.literal_lengths, state.literal_lengths);
    copy_table(ahead.literal_entries, state.literal_entries);
    copy_table(ahead.position_entries, state.position_entries);
    for (int node = 0; node < tree_node_count; ++node) {
        if (!ahead.writes.given_nodes.test(std::size_t(node))) continue;
        state.tree_left[node] = ahead.tree_left[node];
        state.tree_right[node] = ahead.tree_right[node];
    }
}

}  // namespace oxv::detail
