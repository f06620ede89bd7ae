#include "decode/decoder_state.hpp"

#include <algorithm>
#include <iterator>

namespace oxv::detail {

// A decode that read a block header and kept no earlier code wrote every
// table but the tree nodes in that header, or left it to be rewritten before
// it is read again (the literal entries and the code of a waiting literal
// code, the position entries until derived): all of them are taken. Of the
// nodes, only those it gave out are its own; the others may still be reached
// through a table that a later entry keeps.
void take_table_writes(decoder_state& state, const decoder_state& ahead) {
    if (!ahead.writes.codes_read) return;
    const table_writes walk_writes = state.writes;
    std::uint16_t tree_left[tree_node_count], tree_right[tree_node_count];
    std::copy(std::begin(state.tree_left), std::end(state.tree_left), tree_left);
    std::copy(std::begin(state.tree_right), std::end(state.tree_right), tree_right);
    state = ahead;
    state.writes = walk_writes;
    for (int node = 0; node < tree_node_count; ++node) {
        if (ahead.writes.given_nodes.test(std::size_t(node))) continue;
        state.tree_left[node] = tree_left[node];
        state.tree_right[node] = tree_right[node];
    }
}

}  // namespace oxv::detail
