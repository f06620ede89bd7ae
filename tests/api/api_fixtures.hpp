// Archives for the tests of the library's interfaces, made with the
// project's writer: every method, a text entry whose bytes lose bit 7, and
// enough data that a decoder runs through several windows.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive_writer.hpp"
#include "oxv/oxv.hpp"

using bytes = std::vector<std::uint8_t>;

// Bytes with repeats at every distance, seeded so that two archives differ.
inline bytes varied_data(std::size_t size, std::uint32_t seed) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = i > 64 && (seed >> 20) % 3 != 0 ? data[i - 1 - (seed >> 8) % 64] : std::uint8_t(seed >> 16);
    }
    return data;
}

inline entry_spec api_entry(const std::string& name, std::uint8_t method, bytes data) {
    entry_spec entry;
    entry.name = name;
    entry.method = method;
    entry.data = std::move(data);
    entry.stamp = make_dos_stamp(2001, 2, 3, 4, 5, 6);
    return entry;
}

// Entries of methods 0 to 4 and a text entry, in that order.
inline bytes mixed_archive(std::uint32_t seed, std::size_t size = 70000) {
    archive_spec archive;
    archive.main_header.name = "MIXED.OXV";
    archive.main_header.comment = "main comment";
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        archive.entries.push_back(
            api_entry("dir\\m" + std::to_string(method) + ".bin", method, varied_data(size, seed + method)));
    }
    entry_spec text = api_entry("text.txt", 1, {'a', 0xC1, 'b', 0xFF, '\n'});
    text.file_type = 1;
    archive.entries.push_back(text);
    return build_archive(archive);
}

// The bytes each entry of the archive extracts to, through the C++
// interface, with the error of each.
struct extracted_entry {
    std::string name;
    bytes data;
    oxv::error result;
    oxv::crc_check check;
    bool operator==(const extracted_entry& other) const {
        return name == other.name && data == other.data && result == other.result &&
               check.stored == other.check.stored && check.computed == other.check.computed;
    }
};

inline std::vector<extracted_entry> extract_all(const bytes& archive_bytes) {
    std::vector<extracted_entry> entries;
    oxv::archive archive;
    if (archive.open_memory(archive_bytes.data(), archive_bytes.size()) != oxv::error::none) return entries;
    for (bool found; archive.next_entry(found) == oxv::error::none && found;) {
        extracted_entry entry{archive.entry().stored_name, {}, oxv::error::none, {}};
        entry.result = archive.extract_to_memory(entry.data, entry.check);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A source that gives the bytes up to a point, then fails with EIO.
class failing_source final : public oxv::byte_source {
public:
    failing_source(bytes stored, std::size_t fail_at) : bytes_(std::move(stored)), fail_at_(fail_at) {}
    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        if (position_ >= fail_at_) {
            errno = EIO;
            return -1;
        }
        const std::size_t piece = std::min(count, fail_at_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, piece);
        position_ += piece;
        return std::ptrdiff_t(piece);
    }

private:
    bytes bytes_;
    std::size_t fail_at_;
    std::size_t position_ = 0;
};
