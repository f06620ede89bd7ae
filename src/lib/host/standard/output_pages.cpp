// Output buffers as standard C++ knows them: their pages come in at the
// decoder's first writes, for the core built without the POSIX part.
#include "sink/output_pages.hpp"

namespace oxv::detail {

std::unique_ptr<output_pages> prepare_output_pages(void*, std::size_t, bool) { return nullptr; }

}  // namespace oxv::detail
