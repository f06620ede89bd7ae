/*
 * Moves decoder tables between two decoder_state objects, treating the small nodes of tree_left
 * and tree_right apart from the rest.
 */
#include "decode/decoder_state.hpp"

#include <algorithm>

namespace oxv::detail {

void take_small_nodes(decoder_state& state, const decoder_state& ahead) {
    for (int node = first_small_node; node < small_node_end; ++node) {
        // Only nodes whose bit is set in small_nodes_given are copied; bit n stands for node
        // first_small_node + n.
        if ((ahead.writes.small_nodes_given >> (node - first_small_node) & 1) == 0) continue;
        state.tree_left[node] = ahead.tree_left[node];
        state.tree_right[node] = ahead.tree_right[node];
    }
}

void take_tables_ahead(decoder_state& state, const decoder_state& ahead) {
    constexpr int count = small_node_end - first_small_node;
    std::uint16_t left[count], right[count];
    std::copy_n(state.tree_left + first_small_node, count, left);
    std::copy_n(state.tree_right + first_small_node, count, right);
    // The whole state is taken from ahead, and then the small nodes saved just before are put
    // back, so they keep this state's values.
    state = ahead;
    std::copy_n(left, count, state.tree_left + first_small_node);
    std::copy_n(right, count, state.tree_right + first_small_node);
}

}  // namespace oxv::detail
