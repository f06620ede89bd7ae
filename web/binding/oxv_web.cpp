// The JavaScript face of liboxv for the browser page and Node: one archive
// read from a JavaScript reader, walked entry by entry, each entry listed,
// tested, decoded to a JavaScript function or stepped over. Built with
// emscripten's embind over the public headers only; web/lib/oxv.mjs wraps it.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "oxv/oxv.hpp"

namespace {

using emscripten::val;

// The archive's bytes as a JavaScript object gives them: `size`, the length
// in bytes, and `read(pointer, offset, count)`, which copies up to count
// bytes from offset on into the module's memory at pointer and returns how
// many it copied, 0 at the end, -1 after an error. Only what the library asks
// for at a time enters the module's memory.
class javascript_source final : public oxv::byte_source {
public:
    explicit javascript_source(val reader) : reader_(std::move(reader)), size_(reader_["size"].as<double>()) {}

    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        const auto got = reader_.call<double>("read", reinterpret_cast<std::uintptr_t>(buffer),
                                              static_cast<double>(position_), static_cast<double>(count));
        if (got > 0) position_ += static_cast<std::int64_t>(got);
        return static_cast<std::ptrdiff_t>(got);
    }
    bool seekable() const override { return true; }
    bool seek(std::int64_t offset) override {
        position_ = offset;
        return true;
    }
    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }

private:
    val reader_;
    double size_;
    std::int64_t position_ = 0;
};

// Hands each piece of an entry's bytes to a JavaScript function as a view of
// the module's memory, valid only during the call.
class javascript_sink final : public oxv::byte_sink {
public:
    explicit javascript_sink(val receive) : receive_(std::move(receive)) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (count > 0) receive_(val(emscripten::typed_memory_view(count, bytes)));
        return true;
    }

private:
    val receive_;
};

// A stamp's fields as stored: year, month (1-12), day, hour, minute, second.
using stamp_parts = std::array<int, 6>;

stamp_parts stamp_fields(oxv::dos_stamp stamp) {
    const std::tm fields = oxv::stamp_to_tm(stamp);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

// "YYYY-MM-DD hh:mm:ss" from a stamp's fields as stored.
std::string stamp_text(oxv::dos_stamp stamp) {
    const stamp_parts f = stamp_fields(stamp);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
    return text;
}

// A header's fields for JavaScript: names and comment as UTF-8 (automatic
// mode), the path with '/' separators, sizes and CRC as numbers, the stamp
// as its text, its fields and whether they name a real time, and the path
// extraction below a directory gives the entry (as oxvex x names its files:
// oxv::output_path) with its verdict, none or why it is refused. It crosses
// to JavaScript as one value object, which embind reads from the module's
// memory in one pass, where a property set on a JavaScript object would cost
// a call out of the module each.
struct header_fields {
    std::string path;
    std::string name;
    std::string comment;
    double size = 0;
    double packed = 0;
    int method = 0;
    int file_type = 0;
    int host_os = 0;
    int access_mode = 0;
    int flags = 0;
    double crc = 0;
    double stamp = 0;
    std::string date;
    stamp_parts stamp_parts{};
    bool stamp_real = false;
    std::string output_path;
    int output_verdict = 0;
};

header_fields header_record(const oxv::entry_header& header) {
    const std::string output_name = oxv::extraction_directory::output_name(header, oxv::name_form::stored_path,
                                                                           oxv::name_mode::automatic);
    std::string output_path;
    const oxv::error output_verdict = oxv::output_path(output_name, output_path);
    return {oxv::with_slashes(oxv::name_utf8(header, oxv::name_form::stored_path)),
            oxv::name_utf8(header, oxv::name_form::bare),
            oxv::text_utf8(header.comment, oxv::name_mode::automatic),
            static_cast<double>(header.original_size),
            static_cast<double>(header.compressed_size),
            header.method,
            header.file_type,
            header.host_os,
            header.access_mode,
            header.flags,
            static_cast<double>(header.file_crc),
            static_cast<double>(header.stamp),
            stamp_text(header.stamp),
            stamp_fields(header.stamp),
            oxv::stamp_names_real_time(header.stamp),
            std::move(output_path),
            static_cast<int>(output_verdict)};
}

// A damaged region passed over, as a value object too.
struct damage_fields {
    double offset = 0;
    double length = 0;
    int reason = 0;
    bool reaches_end = false;
};

// One reading of an archive, from its main header to where the walk ends.
class archive_reading {
public:
    // Opens the archive from the reader; salvage reads on past damage.
    int open(val reader, bool salvage) {
        archive_.set_salvage(salvage);
        const oxv::error opened = archive_.open_source(std::make_unique<javascript_source>(std::move(reader)));
        // A caller's source is decoded on the calling thread whatever the
        // setting; one thread says so for every build of the library.
        if (opened == oxv::error::none) static_cast<void>(archive_.set_threads(1));
        return static_cast<int>(opened);
    }

    header_fields main_header() const { return header_record(archive_.archive_header()); }

    // Reads the next entry's header: the error, with found() telling
    // whether an entry stands in entry().
    int next() { return static_cast<int>(archive_.next_entry(found_)); }
    bool found() const { return found_; }
    header_fields entry() const { return header_record(archive_.entry()); }
    double entry_offset() const { return static_cast<double>(archive_.entry_offset()); }
    int entry_support() const { return static_cast<int>(archive_.entry_support()); }

    damage_fields damage() const {
        const oxv::damage_region& region = archive_.damage();
        return {static_cast<double>(region.offset), static_cast<double>(region.length),
                static_cast<int>(region.reason), region.reaches_end};
    }

    int test() { return static_cast<int>(archive_.test(check_)); }
    // Tests the current entry a part at a time: decodes up to limit more of
    // its bytes and returns -1 while some remain, then the entry's verdict
    // as test gives it. Between parts the caller's JavaScript runs: a
    // worker takes in the slices of the file its page reads ahead.
    int test_part(double limit) {
        std::size_t tested = 0;
        const oxv::error code = archive_.test_part(static_cast<std::size_t>(limit), tested);
        if (tested > 0) return -1;
        check_ = archive_.read_check();
        return static_cast<int>(code);
    }
    // Whether text entries come out as stored, bit 7 kept, instead of with
    // bit 7 cleared as the program writes them by default.
    void set_raw_text(bool raw) { archive_.set_raw_text(raw); }
    // The most bytes one entry may produce, 0 for no cap: an entry that
    // declares more or would produce more ends with entry_too_large.
    void set_entry_size_limit(double most) { archive_.set_entry_size_limit(static_cast<std::uint64_t>(most)); }
    int extract(val receive) {
        javascript_sink sink(std::move(receive));
        return static_cast<int>(archive_.extract(sink, check_));
    }
    // The CRC-32 the last test or extraction computed.
    double computed_crc() const { return static_cast<double>(check_.computed); }

    // What the last failed call tells beyond its error, as UTF-8: the
    // stored name it holds read as the listing reads names (a native-host
    // name from code page 437 unless it is UTF-8 already), not left in
    // bytes that JavaScript would take for malformed UTF-8.
    std::string error_text() const { return oxv::text_utf8(archive_.error_string(), oxv::name_mode::automatic); }

private:
    oxv::archive archive_;
    oxv::crc_check check_;
    bool found_ = false;
};

// The library's errors, each as { code, name, group }, from none (0) to
// oxv::last_error: the page's JavaScript names the errors it tells apart
// by them (web/binding/write_errors.mjs writes them out at the build).
val error_catalogue() {
    val catalogue = val::array();
    for (int value = 0; value <= static_cast<int>(oxv::last_error); ++value) {
        const auto code = static_cast<oxv::error>(value);
        val entry = val::object();
        entry.set("code", value);
        entry.set("name", std::string(oxv::error_name(code)));
        entry.set("group", std::string(oxv::group_name(oxv::error_group(code))));
        catalogue.call<void>("push", entry);
    }
    return catalogue;
}

std::string error_message(int code) { return oxv::message(static_cast<oxv::error>(code)); }
bool error_ends_archive(int code) { return oxv::ends_archive(static_cast<oxv::error>(code)); }
std::string library_version() { return oxv::version(); }

// The most bytes the module's heap has held at once, for measurements.
double heap_peak() { return static_cast<double>(mallinfo().usmblks); }

}  // namespace

EMSCRIPTEN_BINDINGS(oxv_web) {
    emscripten::value_array<stamp_parts>("StampParts")
        .element(emscripten::index<0>())
        .element(emscripten::index<1>())
        .element(emscripten::index<2>())
        .element(emscripten::index<3>())
        .element(emscripten::index<4>())
        .element(emscripten::index<5>());
    emscripten::value_object<header_fields>("HeaderFields")
        .field("path", &header_fields::path)
        .field("name", &header_fields::name)
        .field("comment", &header_fields::comment)
        .field("size", &header_fields::size)
        .field("packed", &header_fields::packed)
        .field("method", &header_fields::method)
        .field("fileType", &header_fields::file_type)
        .field("hostOs", &header_fields::host_os)
        .field("accessMode", &header_fields::access_mode)
        .field("flags", &header_fields::flags)
        .field("crc", &header_fields::crc)
        .field("stamp", &header_fields::stamp)
        .field("date", &header_fields::date)
        .field("stampParts", &header_fields::stamp_parts)
        .field("stampReal", &header_fields::stamp_real)
        .field("outputPath", &header_fields::output_path)
        .field("outputVerdict", &header_fields::output_verdict);
    emscripten::value_object<damage_fields>("DamageFields")
        .field("offset", &damage_fields::offset)
        .field("length", &damage_fields::length)
        .field("reason", &damage_fields::reason)
        .field("reachesEnd", &damage_fields::reaches_end);
    emscripten::class_<archive_reading>("ArchiveReading")
        .constructor<>()
        .function("open", &archive_reading::open)
        .function("mainHeader", &archive_reading::main_header)
        .function("next", &archive_reading::next)
        .function("found", &archive_reading::found)
        .function("entry", &archive_reading::entry)
        .function("entryOffset", &archive_reading::entry_offset)
        .function("entrySupport", &archive_reading::entry_support)
        .function("damage", &archive_reading::damage)
        .function("test", &archive_reading::test)
        .function("testPart", &archive_reading::test_part)
        .function("setRawText", &archive_reading::set_raw_text)
        .function("setEntrySizeLimit", &archive_reading::set_entry_size_limit)
        .function("extract", &archive_reading::extract)
        .function("computedCrc", &archive_reading::computed_crc)
        .function("errorText", &archive_reading::error_text);
    emscripten::function("errorCatalogue", &error_catalogue);
    emscripten::function("errorMessage", &error_message);
    emscripten::function("endsArchive", &error_ends_archive);
    emscripten::function("libraryVersion", &library_version);
    emscripten::function("heapPeak", &heap_peak);
}
