// The library's version as it was built, which a program compares with the
// version of the headers it was compiled with.
#include "oxv/oxv.hpp"

namespace oxv {

const char* version() { return OXV_VERSION_STRING; }

int version_number() { return OXV_VERSION_NUMBER; }

}  // namespace oxv
