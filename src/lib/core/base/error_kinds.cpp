#include "oxv/types.hpp"

namespace oxv {

// An entry's refusals and verdicts, a region passed over in salvage mode
// and a call's misuse leave the archive where it was; everything else stops
// its reading for good.
bool ends_archive(error code) {
    switch (code) {
        case error::none:
        case error::unsupported_version:
        case error::encrypted:
        case error::unsupported_method:
        case error::unsupported_file_type:
        case error::crc_mismatch:
        case error::unsafe_path:
        case error::output_exists:
        case error::kept_file:
        case error::cannot_open:
        case error::entry_too_large:
        case error::skipped_damage:
        case error::further_archive:
        case error::misuse: return false;
        default: return true;
    }
}

// The damage salvage mode reads on past: that of headers, by resynchronising
// on the next one that passes, and that of an entry's data, which ends the
// entry alone.
bool is_damage(error code) {
    switch (code) {
        case error::bad_header:
        case error::header_crc:
        case error::read_failure:
        case error::bad_huffman_code: return true;
        default: return false;
    }
}

}  // namespace oxv
