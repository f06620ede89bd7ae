// oxvpack: builds an archive from files.
//
//   oxvpack [options] ARCHIVE [options] FILE...
//
// Options apply to the files named after them:
//   -m N            method 0 (stored), 1 to 3 (Huffman; 2 and 3 search less
//                   hard) or 4; default 1. An entry that would grow is stored.
//   -t, -b          text (file type 1) or binary (file type 0, the default)
//   --stamp STAMP   date and time YYYYMMDDhhmmss for the entries and the
//                   archive instead of the files' times and the current time
//
// Stored names are the names as given, with '/' turned into '\'. Prints
// nothing on success; a message on standard error and exit status 1 on failure.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_writer.hpp"

namespace {

struct pack_settings {
    std::uint8_t method = 1;
    std::uint8_t file_type = 0;
    std::optional<std::uint32_t> stamp;
};

int usage() {
    std::fputs("usage: oxvpack [-m N] [-t|-b] [--stamp YYYYMMDDhhmmss] ARCHIVE [options] FILE...\n", stderr);
    return 1;
}

int fail(const std::string& name, const char* reason) {
    std::fprintf(stderr, "oxvpack: %s: %s\n", name.c_str(), reason);
    return 1;
}

std::uint32_t stamp_of(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return make_dos_stamp(1980, 1, 1, 0, 0, 0);
    if (local.tm_year > 207) return make_dos_stamp(2107, 12, 31, 23, 59, 58);
    return make_dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

std::optional<std::uint32_t> parse_stamp(std::string_view text) {
    if (text.size() != 14) return std::nullopt;
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (text[at] - '0');
        }
    }
    if (fields[0] < 1980 || fields[0] > 2107 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 ||
        fields[2] > 31 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
        return std::nullopt;
    return make_dos_stamp(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

bool read_file(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string stored_name_of(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// Methods 2 and 3 share the stream of method 1 and trade size for speed.
void set_method(entry_spec& entry, std::uint8_t method) {
    entry.method = method;
    if (method == 2) entry.huffman.max_chain = 32;
    if (method == 3) {
        entry.huffman.cost_based_parse = false;
        entry.huffman.max_chain = 32;
    }
}

// An entry that its method would make larger is stored instead.
void code_entry(entry_spec& entry) {
    if (entry.method == 0) return;
    std::vector<std::uint8_t> coded = encode_entry_data(entry);
    if (coded.size() >= entry.data.size()) {
        entry.method = 0;
        return;
    }
    entry.raw_data = std::move(coded);
}

}  // namespace

int main(int argc, char** argv) {
    pack_settings settings;
    std::optional<std::string> archive_name;
    archive_spec archive;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-m" || arg == "--stamp") {
            if (i + 1 >= argc) return usage();
            const std::string_view value = argv[++i];
            if (arg == "-m") {
                if (value.size() != 1 || value[0] < '0' || value[0] > '4') return usage();
                settings.method = static_cast<std::uint8_t>(value[0] - '0');
            } else {
                settings.stamp = parse_stamp(value);
                if (!settings.stamp) return fail(std::string(value), "not a stamp YYYYMMDDhhmmss");
            }
        } else if (arg == "-t" || arg == "-b") {
            settings.file_type = arg == "-t" ? 1 : 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (!archive_name) {
            archive_name = std::string(arg);
        } else {
            const std::string name(arg);
            struct stat status {};
            if (stat(name.c_str(), &status) != 0) return fail(name, std::strerror(errno));
            if (!S_ISREG(status.st_mode)) return fail(name, "not a regular file");
            entry_spec entry;
            if (!read_file(name, entry.data)) return fail(name, std::strerror(errno));
            if (entry.data.size() > 0x7FFFFFFFu) return fail(name, "too large");
            entry.name = stored_name_of(name);
            set_method(entry, settings.method);
            code_entry(entry);
            entry.file_type = settings.file_type;
            entry.stamp = settings.stamp.value_or(stamp_of(status.st_mtime));
            entry.access_mode = (status.st_mode & S_IWUSR) != 0 ? 0x20 : 0x21;
            archive.entries.push_back(std::move(entry));
        }
    }
    if (!archive_name) return usage();
    const std::string& path = *archive_name;
    const std::size_t separator = path.find_last_of('/');
    archive.main_header.name = separator == std::string::npos ? path : path.substr(separator + 1);
    archive.main_header.stamp = settings.stamp.value_or(stamp_of(std::time(nullptr)));

    const std::vector<std::uint8_t> bytes = build_archive(archive);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return fail(path, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) return fail(path, std::strerror(errno));
    return 0;
}
