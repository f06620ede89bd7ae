/*
 * Tests or extracts the entry held in the run context. check_entry_supported refuses an entry by
 * printing a reason and stepping over its data. test_entry decodes with output suppressed.
 * extract_entry builds the host name, refuses unsafe or existing names, creates the file, decodes
 * into it, closes it and restores its time and attributes. Both test and extract end with a CRC
 * verdict, which compares the complement of the running register with the header's CRC.
 */
#include "output/entry_output.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/run_context.hpp"
#include "decode/fast_decoder.hpp"
#include "decode/huffman_decoder.hpp"
#include "format/crc32.hpp"
#include "format/header_reader.hpp"
#include "output/file_services.hpp"
#include "output/output_sink.hpp"

namespace {

constexpr std::uint8_t newest_needed_version = 3;

// Prints the refusal's second half and steps over the entry's data.
bool skip_entry(run_context& context, const char* shown_name) {
    std::fprintf(context.console, "Skipped %s\n", shown_name);
    skip_entry_data(context);
    return true;
}

void decode_entry_data(run_context& context) {
    // The decoders fold every byte into this register through emit_block, so it is preset before
    // each entry.
    context.crc_register = crc_preset;
    // Method 0 is copied, 4 uses the fast decoder, and the remaining supported methods 1 to 3 use
    // the Huffman decoder.
    switch (context.header.method) {
        case 0: copy_stored_entry(context); break;
        case 4: decode_fast_entry(context); break;
        default: decode_huffman_entry(context); break;
    }
}

void print_crc_verdict(run_context& context) {
    if (~context.crc_register == context.header.file_crc) {
        std::fputs("CRC OK\n", context.console);
    } else {
        std::fputs("CRC error!\n", context.console);
        ++context.error_count;
    }
}

// Under E the bare name from name_offset on (empty when name_offset lies past
// the end); under X the whole stored path. Either way as a host path below the
// current directory.
std::string output_name_of(const run_context& context) {
    const header_record& header = context.header;
    return host_output_name(context.command == 'E' ? bare_name(header) : header.stored_name);
}

}  // namespace

bool check_entry_supported(run_context& context) {
    const header_record& header = context.header;
    std::FILE* out = context.console;
    if (header.needed_version > newest_needed_version) {
        std::fprintf(out, "Unsupported version: %d, ", int(header.needed_version));
    } else if (header.flags & flag_encrypted) {
        std::fputs("File is password encrypted, ", out);
    } else if (header.method > 4 || (header.method == 4 && header.maker_version == 1)) {
        std::fprintf(out, "Unsupported method: %d, ", int(header.method));
    } else if (header.file_type > 1) {
        std::fprintf(out, "Unsupported file type: %d, ", int(header.file_type));
    } else {
        return false;
    }
    // skip_entry always returns true, so any branch above reports the entry as refused.
    return skip_entry(context, header.stored_name);
}

bool test_entry(run_context& context) {
    if (check_entry_supported(context)) return false;
    // With output suppressed, emit_block updates the CRC but writes nothing.
    context.output_suppressed = true;
    std::fprintf(context.console, "Testing    %-25s  ", context.header.stored_name);
    decode_entry_data(context);
    print_crc_verdict(context);
    return true;
}

bool extract_entry(run_context& context) {
    if (check_entry_supported(context)) return false;
    // Reset here because an earlier test may have left it set.
    context.output_suppressed = false;
    const header_record& header = context.header;
    std::FILE* out = context.console;
    const std::string name = output_name_of(context);
    if (!is_safe_output_name(name)) {
        std::fputs("Unsafe path, ", out);
        // The entry was not decoded, so false is returned whatever skip_entry returns.
        skip_entry(context, header.stored_name);
        return false;
    }
    if (path_exists(name)) {
        std::fprintf(out, "%-25s exists, ", name.c_str());
        skip_entry(context, name.c_str());
        return false;
    }
    context.output_stream = create_output_file(name);
    if (context.output_stream < 0) {
        std::fprintf(out, "Can't open %s\n", name.c_str());
        // The data is stepped over without a "Skipped" line, because "Can't open" already ends the
        // line.
        skip_entry_data(context);
        return false;
    }
    std::fprintf(out, "Extracting %-25s", name.c_str());
    if (header.host_os != 0 && header.file_type == 0) std::fputs("  Binary file!", out);
    std::fputs("  ", out);
    decode_entry_data(context);
    // Set to -1 so that nothing later writes through the closed descriptor.
    close(context.output_stream);
    context.output_stream = -1;
    // Its result is ignored: a failure to set the time or the read-only bit is silent.
    restore_file_metadata(name, header.stamp, header.access_mode, header.host_os);
    // A CRC error is counted, but the entry still counts as extracted and the file is kept.
    print_crc_verdict(context);
    return true;
}
