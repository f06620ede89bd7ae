// The JavaScript face of liboxv for the browser page and Node: one archive
// read from a JavaScript reader, walked entry by entry, each entry listed,
// tested, decoded to a JavaScript function or stepped over. Built with
// emscripten's embind over the public headers only; web/lib/oxv.mjs wraps it.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// "YYYY-MM-DD hh:mm:ss" from a stamp's fields as stored.
std::string stamp_text(oxv::dos_stamp stamp) {
    const std::tm fields = oxv::stamp_to_tm(stamp);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

// A header's fields for JavaScript: names and comment as UTF-8 (automatic
// mode), the path with '/' separators, sizes and CRC as numbers.
val header_record(const oxv::entry_header& header) {
    val record = val::object();
    record.set("path", oxv::with_slashes(oxv::name_utf8(header, oxv::name_form::stored_path)));
    record.set("name", oxv::name_utf8(header, oxv::name_form::bare));
    record.set("comment", oxv::text_utf8(header.comment, oxv::name_mode::automatic));
    record.set("size", static_cast<double>(header.original_size));
    record.set("packed", static_cast<double>(header.compressed_size));
    record.set("method", header.method);
    record.set("fileType", header.file_type);
    record.set("hostOs", header.host_os);
    record.set("accessMode", header.access_mode);
    record.set("flags", header.flags);
    record.set("crc", static_cast<double>(header.file_crc));
    record.set("stamp", static_cast<double>(header.stamp));
    record.set("date", stamp_text(header.stamp));
    return record;
}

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

    val main_header() const { return header_record(archive_.archive_header()); }

    // Reads the next entry's header: the error, with found() telling
    // whether an entry stands in entry().
    int next() { return static_cast<int>(archive_.next_entry(found_)); }
    bool found() const { return found_; }
    val entry() const { return header_record(archive_.entry()); }
    double entry_offset() const { return static_cast<double>(archive_.entry_offset()); }
    int entry_support() const { return static_cast<int>(archive_.entry_support()); }

    val damage() const {
        const oxv::damage_region& region = archive_.damage();
        val record = val::object();
        record.set("offset", static_cast<double>(region.offset));
        record.set("length", static_cast<double>(region.length));
        record.set("reason", static_cast<int>(region.reason));
        record.set("reachesEnd", region.reaches_end);
        return record;
    }

    int test() { return static_cast<int>(archive_.test(check_)); }
    int extract(val receive) {
        javascript_sink sink(std::move(receive));
        return static_cast<int>(archive_.extract(sink, check_));
    }
    // The CRC-32 the last test or extraction computed.
    double computed_crc() const { return static_cast<double>(check_.computed); }

    // What the last failed call tells beyond its error.
    std::string error_text() const { return archive_.error_string(); }

private:
    oxv::archive archive_;
    oxv::crc_check check_;
    bool found_ = false;
};

std::string error_message(int code) { return oxv::message(static_cast<oxv::error>(code)); }
bool error_ends_archive(int code) { return oxv::ends_archive(static_cast<oxv::error>(code)); }
std::string library_version() { return oxv::version(); }

// The most bytes the module's heap has held at once, for measurements.
double heap_peak() { return static_cast<double>(mallinfo().usmblks); }

}  // namespace

EMSCRIPTEN_BINDINGS(oxv_web) {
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
        .function("extract", &archive_reading::extract)
        .function("computedCrc", &archive_reading::computed_crc)
        .function("errorText", &archive_reading::error_text);
    emscripten::function("errorMessage", &error_message);
    emscripten::function("endsArchive", &error_ends_archive);
    emscripten::function("libraryVersion", &library_version);
    emscripten::function("heapPeak", &heap_peak);
}
