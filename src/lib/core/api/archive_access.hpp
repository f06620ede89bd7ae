// What the library's own interfaces over oxv::archive (the C interface) may
// do to an archive beyond its public calls.
#pragma once

#include "oxv/oxv.hpp"

namespace oxv::detail {

struct archive_access {
    // Ends the archive with the error, as a failure of one of its own calls
    // would: every later call returns it. An archive that ended already
    // keeps the error it ended with.
    static void end_with(archive& ended, error code);
};

}  // namespace oxv::detail
