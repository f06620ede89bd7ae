// The names E and X give the files they create: the stored name read in the
// mode of --names (a native-host name from code page 437 unless it is UTF-8
// already), made a host path.
#pragma once

#include <string>

#include "oxv/oxv.hpp"

struct entry_naming {
    oxv::name_mode mode = oxv::name_mode::automatic;
};

// The host path of the entry's bare name (E) or stored path (X), as it is
// created; every check of the extraction applies to it.
std::string created_name(const oxv::entry_header& header, oxv::name_form form, const entry_naming& naming);
