// The names E and X give the files they create: the stored name read in the
// mode of --names (a native-host name from code page 437 unless it is UTF-8
// already), made a host path, and under -L each of its names lower-cased
// that holds only capitals, as MS-DOS names do.
#pragma once

#include <string>

#include "oxv/oxv.hpp"

struct entry_naming {
    oxv::name_mode mode = oxv::name_mode::automatic;
    bool lower_case = false;  // -L
};

// The host path of the entry's bare name (E) or stored path (X), as it is
// created; every check of the extraction applies to it. Under -L each
// component of a native-host name that holds no lower-case letter has its
// capitals lowered: the letters are those of ASCII, Latin-1 and Greek that
// have a partner of the other case; others (such as "ß") count as neither;
// under raw only A-Z and a-z count.
std::string created_name(const oxv::entry_header& header, oxv::name_form form, const entry_naming& naming);

// The same name made of the stored bytes (--names=raw), its components
// lower-cased where -L lowers those of the name as created, only A-Z then:
// what redirected lines show.
std::string stored_bytes_name(const oxv::entry_header& header, oxv::name_form form, const entry_naming& naming);
