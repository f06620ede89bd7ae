// The listing as one JSON document, for programs: the archive, every entry
// with its header fields, the totals, and the error that ended the run (null
// when none). The document is complete and valid whatever the archive holds:
// names and comments of the native host are decoded from code page 437 into
// UTF-8, those of other hosts are ASCII, and control characters are escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "oxv/types.hpp"

class json_listing {
public:
    explicit json_listing(std::FILE* out) : out_(out) {}

    // The archive as named on the command line and its main header, or null
    // when it could not be opened.
    void begin(const std::string& archive_name, const oxv::entry_header* main_header);
    void entry(const oxv::entry_header& header);
    // error: the message that ended the run, or null.
    void end(std::int64_t entry_count, std::int32_t total_original, std::int32_t total_compressed,
             const char* error);

private:
    std::FILE* out_;
    bool first_entry_ = true;
};
