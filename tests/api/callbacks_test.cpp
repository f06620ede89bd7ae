// Calls into an archive from inside the caller's own functions that it
// calls: a source's methods, sinks and write functions, the progress and
// created functions. Each is refused, close included, and the walk gives what
// it gives undisturbed, in both interfaces.
#include "oxv/oxv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "api_fixtures.hpp"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

// Which of the caller's functions calls back.
enum class callback { source_read, source_seek, source_size, sink, progress, created };

// Makes one call into the archive from one kind of callback, each time that
// callback runs, and keeps what the call returned.
template <typename handle, typename result>
struct intruder {
    std::optional<callback> from;  // none: the walk runs undisturbed
    std::function<result(handle)> call;
    handle target{};
    std::vector<result> results;

    void called_from(callback which) {
        // The call runs only when this callback's kind matches `from` and a handle is set. An
        // empty `from` never matches, so nothing is called. Each matching run adds one result.
        if (from == which && target) results.push_back(call(target));
    }
};

// The entries of every method, larger than the pieces the sources serve, so
// that stepping over one seeks.
const bytes& walked_archive() {
    // Built once as a static and shared, so the undisturbed baseline and every intruded walk in
    // both interfaces read the very same bytes.
    static const bytes stored = mixed_archive(41, 40000);
    return stored;
}

// --- The C++ interface ---------------------------------------------------

using cpp_intruder = intruder<oxv::archive*, error>;

// Serves bytes in pieces of at most 5000 and seeks.
class calling_source final : public oxv::byte_source {
public:
    calling_source(const bytes& stored, cpp_intruder& intruding) : bytes_(stored), intruder_(intruding) {}
    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        intruder_.called_from(callback::source_read);
        // Bytes left is found from the position clamped to the size, so a seek past the end yields
        // a piece of 0 instead of wrapping. Example: size 12000, position 10000, count 8192 gives
        // min(8192, 2000, 5000) = 2000.
        const std::size_t piece =
            std::min({count, bytes_.size() - std::min(position_, bytes_.size()), std::size_t(5000)});
        if (piece > 0) std::memcpy(buffer, bytes_.data() + position_, piece);
        position_ += piece;
        return std::ptrdiff_t(piece);
    }
    bool seekable() const override { return true; }
    bool seek(std::int64_t offset) override {
        intruder_.called_from(callback::source_seek);
        // Every offset is accepted unchecked; a later read beyond the end simply returns 0 through
        // the clamp above.
        position_ = std::size_t(offset);
        return true;
    }
    std::int64_t size() const override {
        // `size` is const, yet it can call into the intruder because `intruder_` is a reference,
        // not a member value.
        intruder_.called_from(callback::source_size);
        return std::int64_t(bytes_.size());
    }

private:
    // Refers to the static archive bytes rather than copying them, so the source stays valid for
    // the whole walk.
    const bytes& bytes_;
    cpp_intruder& intruder_;
    std::size_t position_ = 0;
};

// Each entry's name, offset, result and what came out (to a sink, to a file
// below a directory, or nothing for an entry stepped over), and what ended
// the walk.
std::string cpp_walk(cpp_intruder& intruding) {
    oxv::archive archive;
    // The target is set before `open_source`, so callbacks that run during the open can already
    // call into the archive. That is why the C++ test can include `source_size`.
    intruding.target = &archive;
    std::ostringstream out;
    // The open's result is part of the output, so a call that disturbed the open shows up as a
    // difference from the baseline.
    out << "open " << int(archive.open_source(std::make_unique<calling_source>(walked_archive(), intruding))) << "\n";
    archive.set_progress([&] { intruding.called_from(callback::progress); });
    const scratch_directory scratch;
    oxv::extraction_directory directory;
    EXPECT_EQ(directory.open(scratch.path), error::none);
    std::size_t index = 0;
    error result;
    // The loop stops at the first error or when no entry is found. `result` keeps what ended it
    // for the "end" line.
    for (bool found; (result = archive.next_entry(found)) == error::none && found; ++index) {
        oxv::crc_check check;
        bytes data;
        error extracted;
        // Entries rotate through three ways out by index. Indices 0, 3, 6 go to the sink, 1, 4, 7
        // to a file, and 2, 5, 8 are stepped over.
        if (index % 3 == 2) {
            extracted = archive.skip();
        } else if (index % 3 == 0) {
            extracted = archive.extract_to_function(
                [&](const std::uint8_t* piece, std::size_t count) {
                    intruding.called_from(callback::sink);
                    data.insert(data.end(), piece, piece + count);
                    // Returning true on every piece lets the extraction run to the end of the
                    // entry.
                    return true;
                },
                check);
        } else {
            // Naming the file by index gives each extracted entry its own file in the scratch
            // directory.
            const std::string name = "entry" + std::to_string(index);
            extracted = archive.extract_file(directory, name, check, [&] { intruding.called_from(callback::created); });
            data = read_file(scratch.path + "/" + name);
        }
        // A CRC with seed 0 of the output condenses the bytes, so any change to what came out
        // changes the line.
        out << archive.entry().stored_name << " @" << archive.entry_offset() << " " << int(extracted) << " "
            << data.size() << " " << oxv::crc32(0, data.data(), data.size()) << "\n";
    }
    out << "end " << int(result) << " " << archive.error_string() << "\n";
    // Cleared before the archive goes out of scope, so no later callback can call through a
    // pointer to a destroyed archive.
    intruding.target = nullptr;
    return out.str();
}

TEST(archive_callbacks, calls_from_inside_any_callback_are_refused_and_change_nothing) {
    const std::string undisturbed = [] {
        // An intruder with no `from` gives the baseline walk, in which no callback makes any call.
        cpp_intruder none;
        return cpp_walk(none);
    }();
    // The baseline must end with code 0, or matching it would prove nothing about an undisturbed
    // walk.
    ASSERT_NE(undisturbed.find("end 0"), std::string::npos) << undisturbed;
    // A second, different archive for `open_memory`. Had that open taken effect from inside a
    // callback, the entries walked would differ.
    const bytes other = mixed_archive(42, 100);
    // Calls that return no error answer misuse: the walk shows whether they
    // changed anything.
    const std::pair<const char*, std::function<error(oxv::archive*)>> calls[] = {
        {"next_entry",
         [](oxv::archive* a) {
             bool found;
             return a->next_entry(found);
         }},
        {"skip", [](oxv::archive* a) { return a->skip(); }},
        {"test",
         [](oxv::archive* a) {
             oxv::crc_check check;
             return a->test(check);
         }},
        {"read",
         [](oxv::archive* a) {
             std::uint8_t byte;
             std::size_t got;
             return a->read(&byte, 1, got);
         }},
        {"test_part",
         [](oxv::archive* a) {
             std::size_t tested;
             return a->test_part(1, tested);
         }},
        {"extract_to_memory",
         [](oxv::archive* a) {
             bytes data;
             oxv::crc_check check;
             return a->extract_to_memory(data, check);
         }},
        {"open_memory", [&](oxv::archive* a) { return a->open_memory(other.data(), other.size()); }},
        {"set_threads", [](oxv::archive* a) { return a->set_threads(2); }},
        {"close",
         [](oxv::archive* a) {
             a->close();
             return error::misuse;
         }},
        {"set_entry_size_limit",
         [](oxv::archive* a) {
             a->set_entry_size_limit(1);
             return error::misuse;
         }},
        {"set_raw_text",
         [](oxv::archive* a) {
             a->set_raw_text(true);
             return error::misuse;
         }},
    };
    // Six callback kinds times eleven calls give 66 walks, each compared with the baseline.
    for (const callback from : {callback::source_read, callback::source_seek, callback::source_size, callback::sink,
                                callback::progress, callback::created}) {
        for (const auto& [name, call] : calls) {
            // The target starts null; `cpp_walk` sets it to its own archive and clears it when
            // done.
            cpp_intruder intruding{from, call, nullptr, {}};
            const std::string where = std::string(name) + " from callback " + std::to_string(int(from));
            EXPECT_EQ(cpp_walk(intruding), undisturbed) << where;
            // A non-empty result list shows the callback really ran with a handle set, so the
            // refusal was actually exercised.
            EXPECT_FALSE(intruding.results.empty()) << where;
            // Every single intrusion must answer misuse, not just the first.
            EXPECT_TRUE(std::all_of(intruding.results.begin(), intruding.results.end(), [](error e) {
                return e == error::misuse;
            })) << where;
        }
    }
}

// --- The C interface -----------------------------------------------------

using c_intruder = intruder<oxv_archive*, oxv_error>;

// Context passed to the three source functions, holding the shared bytes, the read position and
// the intruder to notify.
struct c_source {
    const bytes* stored;
    std::size_t position = 0;
    c_intruder* intruding;
};

ptrdiff_t calling_read(void* context, void* buffer, size_t count) {
    auto& source = *static_cast<c_source*>(context);
    source.intruding->called_from(callback::source_read);
    // Same clamp as the C++ source. A position past the end leaves 0 bytes, so the read returns 0.
    const std::size_t left = source.stored->size() - std::min(source.position, source.stored->size());
    const std::size_t piece = std::min({count, left, std::size_t(5000)});
    if (piece > 0) std::memcpy(buffer, source.stored->data() + source.position, piece);
    source.position += piece;
    return ptrdiff_t(piece);
}

int calling_seek(void* context, int64_t offset) {
    auto& source = *static_cast<c_source*>(context);
    source.intruding->called_from(callback::source_seek);
    source.position = std::size_t(offset);
    return 0;
}

int64_t calling_size(void* context) {
    auto& source = *static_cast<c_source*>(context);
    source.intruding->called_from(callback::source_size);
    return int64_t(source.stored->size());
}

struct c_output {
    bytes data;
    c_intruder* intruding;
};

int calling_write(void* context, const unsigned char* piece, size_t count) {
    auto& output = *static_cast<c_output*>(context);
    output.intruding->called_from(callback::sink);
    output.data.insert(output.data.end(), piece, piece + count);
    // Returns 1 on every call, matching the C++ sink that returns true.
    return 1;
}

// Here the context is the intruder itself, passed in `oxv_archive_set_progress` below.
void calling_progress(void* context) { static_cast<c_intruder*>(context)->called_from(callback::progress); }

// Each entry's name, result and bytes, through a write function or the pull
// reader, or stepped over, in turns, and what ended the walk.
std::string c_walk(c_intruder& intruding) {
    // The source lives on this function's stack, so the handle must be closed before return, as it
    // is at the end.
    c_source source{&walked_archive(), 0, &intruding};
    oxv_archive* archive = nullptr;
    std::ostringstream out;
    out << "open " << oxv_archive_open_functions(calling_read, calling_seek, calling_size, &source, &archive) << "\n";
    // A failed open leaves no handle, so only the open line is returned.
    if (archive == nullptr) return out.str();
    // The target is set only after the open, because the handle exists only then. So calls from
    // the size function, asked at the open, cannot intrude.
    intruding.target = archive;
    oxv_archive_set_progress(archive, calling_progress, &intruding);
    int found = 0;
    oxv_error result;
    for (std::size_t index = 0; (result = oxv_archive_next(archive, &found)) == OXV_OK && found; ++index) {
        c_output output{{}, &intruding};
        oxv_error extracted;
        if (index % 3 == 2) {
            extracted = oxv_archive_skip(archive);
        } else if (index % 3 == 0) {
            extracted = oxv_archive_extract_to_function(archive, calling_write, &output, nullptr);
        } else {
            // Entries at index 1, 4, 7 are pulled in chunks of at most 3000 bytes, smaller than
            // the source's 5000-byte pieces.
            unsigned char buffer[3000];
            size_t got = 0;
            // The loop ends on an error or a read of 0 bytes, so `extracted` holds the last read's
            // result.
            while ((extracted = oxv_archive_read(archive, buffer, sizeof buffer, &got)) == OXV_OK && got > 0) {
                output.data.insert(output.data.end(), buffer, buffer + got);
            }
        }
        // Unlike the C++ walk, no offset is printed. The name, result, size and CRC must match the
        // baseline.
        out << oxv_archive_entry(archive)->stored_name << " " << extracted << " " << output.data.size() << " "
            << oxv_crc32(0, output.data.data(), output.data.size()) << "\n";
    }
    out << "end " << result << " " << oxv_archive_error_string(archive) << "\n";
    // Cleared before the close, so no callback that runs afterwards calls into the handle being
    // closed.
    intruding.target = nullptr;
    oxv_archive_close(archive);
    return out.str();
}

// A close from inside a callback leaves the handle open for the call that
// runs; the calls that only look answer nothing rather than a header or a
// text the running call may be changing.
TEST(c_api_callbacks, calls_from_inside_any_callback_are_refused_and_change_nothing) {
    const std::string undisturbed = [] {
        c_intruder none;
        return c_walk(none);
    }();
    ASSERT_NE(undisturbed.find("end 0"), std::string::npos) << undisturbed;
    // Thirteen calls, including the two lookups that hand back pointers, mapped so that a null
    // answer counts as misuse.
    const std::pair<const char*, std::function<oxv_error(oxv_archive*)>> calls[] = {
        {"next",
         [](oxv_archive* a) {
             int found;
             return oxv_archive_next(a, &found);
         }},
        {"skip", [](oxv_archive* a) { return oxv_archive_skip(a); }},
        {"test", [](oxv_archive* a) { return oxv_archive_test(a, nullptr); }},
        {"read",
         [](oxv_archive* a) {
             unsigned char byte;
             size_t got;
             return oxv_archive_read(a, &byte, 1, &got);
         }},
        {"test_part",
         [](oxv_archive* a) {
             size_t tested;
             return oxv_archive_test_part(a, 1, &tested);
         }},
        {"extract_to_memory",
         [](oxv_archive* a) {
             unsigned char* data = nullptr;
             size_t size = 0;
             const oxv_error result = oxv_archive_extract_to_memory(a, &data, &size, nullptr);
             // `data` starts null and is freed in every case, whether the extraction was refused
             // or not.
             oxv_free(data);
             return result;
         }},
        {"set_threads", [](oxv_archive* a) { return oxv_archive_set_threads(a, 2); }},
        {"close",
         [](oxv_archive* a) {
             // `oxv_archive_close` returns nothing. Only the unchanged walk, and the handle still
             // working afterwards, show the close was refused.
             oxv_archive_close(a);
             return OXV_MISUSE;
         }},
        {"set_entry_size_limit",
         [](oxv_archive* a) {
             oxv_archive_set_entry_size_limit(a, 1);
             return OXV_MISUSE;
         }},
        {"set_raw_text",
         [](oxv_archive* a) {
             oxv_archive_set_raw_text(a, 1);
             return OXV_MISUSE;
         }},
        {"entry", [](oxv_archive* a) { return oxv_archive_entry(a) == nullptr ? OXV_MISUSE : OXV_OK; }},
        {"main_header", [](oxv_archive* a) { return oxv_archive_main_header(a) == nullptr ? OXV_MISUSE : OXV_OK; }},
    };
    // The size function is asked at the open only, before there is a handle.
    for (const callback from : {callback::source_read, callback::source_seek, callback::sink, callback::progress}) {
        // Four callback kinds times thirteen calls give 52 walks.
        for (const auto& [name, call] : calls) {
            c_intruder intruding{from, call, nullptr, {}};
            const std::string where = std::string(name) + " from callback " + std::to_string(int(from));
            // A walk equal to the baseline shows the refused call changed nothing the walk
            // reports.
            EXPECT_EQ(c_walk(intruding), undisturbed) << where;
            // At least one result proves this callback kind actually ran with the handle set.
            EXPECT_FALSE(intruding.results.empty()) << where;
            EXPECT_TRUE(std::all_of(intruding.results.begin(), intruding.results.end(), [](oxv_error e) {
                return e == OXV_MISUSE;
            })) << where;
        }
    }
}

}  // namespace
