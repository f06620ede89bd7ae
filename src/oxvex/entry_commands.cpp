#include "entry_commands.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "run_context.hpp"
#include "shown_text.hpp"

namespace {

// Prints a library message, whose format takes the name for "%s" or the
// number for "%d".
void print_message(std::FILE* out, oxv::error code, const char* name, int number = 0) {
    const char* const format = oxv::message(code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (std::strstr(format, "%d") != nullptr) {
        std::fprintf(out, format, number);
    } else {
        std::fprintf(out, format, name);
    }
#pragma GCC diagnostic pop
}

// Prints the refusal's second half and steps over the entry's data.
oxv::error skip_entry(run_context& context, std::string_view name) {
    std::fprintf(context.streams.out().file, "Skipped %s\n", shown(context.streams.out(), name).c_str());
    return context.archive.skip();
}

// An entry that was asked for and could not be handled counts like a CRC
// error, so that the run does not end as a success.
oxv::error skip_failed_entry(run_context& context, std::string_view name) {
    ++context.error_count;
    return skip_entry(context, name);
}

// The output file could not be made: a failure, counted as such.
void print_cannot_open(run_context& context, const std::string& name) {
    print_message(context.streams.out().file, oxv::error::cannot_open, shown(context.streams.out(), name).c_str());
    std::fputc('\n', context.streams.out().file);
    ++context.error_count;
}

// The number a refusal shows with its reason.
int refusal_number(const oxv::entry_header& header, oxv::error reason) {
    switch (reason) {
        case oxv::error::unsupported_version: return header.needed_version;
        case oxv::error::unsupported_method: return header.method;
        default: return header.file_type;
    }
}

// True when the entry cannot be decoded: its reason and "Skipped %s\n" are
// printed and its data stepped over.
bool refuse_unsupported(run_context& context, oxv::error& result) {
    const oxv::error reason = context.archive.entry_support();
    if (reason == oxv::error::none) return false;
    const oxv::entry_header& header = context.archive.entry();
    print_message(context.streams.out().file, reason, "", refusal_number(header, reason));
    std::fputs(", ", context.streams.out().file);
    result = skip_failed_entry(context, header.stored_name);
    return true;
}

// A decode that ended with the data read whole gets its verdict; anything
// else ends the run.
oxv::error print_crc_verdict(run_context& context, oxv::error decoded) {
    if (decoded == oxv::error::none) {
        std::fputs("CRC OK\n", context.streams.out().file);
    } else if (decoded == oxv::error::crc_mismatch) {
        print_message(context.streams.out().file, decoded, "");
        std::fputc('\n', context.streams.out().file);
        ++context.error_count;
    } else {
        return decoded;
    }
    return oxv::error::none;
}

}  // namespace

oxv::error test_entry(run_context& context, bool& counted) {
    oxv::error result = oxv::error::none;
    if (refuse_unsupported(context, result)) return result;
    std::fprintf(context.streams.out().file, "Testing    %-25s  ", shown(context.streams.out(), context.archive.entry().stored_name).c_str());
    oxv::crc_check check;
    counted = true;
    return print_crc_verdict(context, context.archive.test(check));
}

// Under E the bare name from name_offset on (empty when name_offset lies past
// the end); under X the whole stored path. Either way as a host path below the
// current directory.
oxv::error extract_entry(run_context& context, bool& counted) {
    oxv::error result = oxv::error::none;
    if (refuse_unsupported(context, result)) return result;
    const oxv::entry_header& header = context.archive.entry();
    std::FILE* out = context.streams.out().file;
    const oxv::name_form form = context.command == 'E' ? oxv::name_form::bare : oxv::name_form::stored_path;
    const std::string name = oxv::extraction_directory::output_name(header, form);
    oxv::output_file file;
    const oxv::error refused = file.create(context.directory, name);
    if (refused == oxv::error::unsafe_path) {
        print_message(out, refused, "");
        std::fputs(", ", out);
        return skip_failed_entry(context, header.stored_name);
    }
    if (refused == oxv::error::output_exists) {
        std::fprintf(out, "%-25s ", shown(context.streams.out(), name).c_str());
        print_message(out, refused, "");
        std::fputs(", ", out);
        return skip_entry(context, name);
    }
    if (refused != oxv::error::none) {
        print_cannot_open(context, name);
        return context.archive.skip();
    }
    std::fprintf(out, "Extracting %-25s", shown(context.streams.out(), name).c_str());
    if (header.host_os != oxv::native_host && header.file_type == 0) std::fputs("  Binary file!", out);
    std::fputs("  ", out);
    oxv::crc_check check;
    const oxv::error decoded = context.archive.extract_to_descriptor(file.descriptor(), check);
    if (decoded != oxv::error::none && decoded != oxv::error::crc_mismatch) return decoded;
    // The name may have appeared while the entry was decoded; it stays as it is.
    if (file.commit(header) != oxv::error::none) {
        print_cannot_open(context, name);
        return oxv::error::none;
    }
    counted = true;
    return print_crc_verdict(context, decoded);
}
