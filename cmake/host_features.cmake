# What the host offers for writing output files, found when configuring:
#   OXV_UNNAMED_FILES  files made unnamed (O_TMPFILE) and linked in through
#                      /proc/self/fd or AT_EMPTY_PATH
#   OXV_SEARCH_ONLY_DIRECTORIES  directories opened for search only (O_PATH)
# OXV_PORTABLE_EXTRACTION leaves both out, so that the portable paths (hidden
# names, directories opened for reading) can be tested on any host.
include(CheckSymbolExists)

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
check_symbol_exists(O_TMPFILE fcntl.h OXV_HAVE_O_TMPFILE)
check_symbol_exists(AT_EMPTY_PATH fcntl.h OXV_HAVE_AT_EMPTY_PATH)
check_symbol_exists(O_PATH fcntl.h OXV_HAVE_O_PATH)
unset(CMAKE_REQUIRED_DEFINITIONS)

set(oxv_host_features)
if(NOT OXV_PORTABLE_EXTRACTION)
  if(OXV_HAVE_O_TMPFILE AND OXV_HAVE_AT_EMPTY_PATH)
    list(APPEND oxv_host_features OXV_UNNAMED_FILES)
  endif()
  if(OXV_HAVE_O_PATH)
    list(APPEND oxv_host_features OXV_SEARCH_ONLY_DIRECTORIES)
  endif()
endif()
