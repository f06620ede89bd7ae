// liboxv: reads archives in the OXV format. It lists an archive's entries with
// every header field, tests entries against their CRC-32, and extracts them to
// a file below a directory, to a descriptor, to memory or to a function. The
// manual page liboxv(3) tells how the calls fit together.
//
// Errors are returned as oxv::error, never thrown and never ending the
// process; oxv::message gives each its text, and each converts to a
// std::error_code. Objects are independent of each other: two archives may be
// read at the same time in two threads, but one object must not be used by
// two threads at once. The library keeps no state outside its objects.
//
// A typical reader:
//
//     oxv::archive archive;
//     if (archive.open("old.oxv") != oxv::error::none) ...
//     oxv::entry_walk entries = archive.entries();
//     for (const oxv::entry_header& entry : entries) {
//         oxv::crc_check check;
//         archive.test(check);   // or extract_file, extract_to_memory, ...
//     }
//     if (entries.error() != oxv::error::none) ...   // the walk ended early
#pragma once

// The interface is C++17 (std::string_view, std::optional, [[nodiscard]]);
// an older standard would fail deep in it, so it says so first.
#if __cplusplus < 201703L
#error "oxv/oxv.hpp needs C++17 or later: compile with -std=c++17 (or link the CMake target oxv::oxv, which asks for it)"
#endif

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "oxv/types.hpp"
#include "oxv/version.h"

namespace oxv {

// The library's version, "major.minor.patch", and as major * 10000 +
// minor * 100 + patch: those of the library the program runs with, which
// OXV_VERSION_STRING and OXV_VERSION_NUMBER give for the headers it was
// compiled with.
OXV_API const char* version();
OXV_API int version_number();

// oxv::error as a std::error_code: `std::error_code code = oxv::error::misuse;`
// works, and error::none is the one that converts to false. The category is
// named "oxv"; its message() is oxv::message's text.
OXV_API const std::error_category& error_category();
inline std::error_code make_error_code(error code) { return {static_cast<int>(code), error_category()}; }

// The CRC-32 an entry's header records and the one its decoded bytes have.
struct crc_check {
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
    bool ok() const { return stored == computed; }
};

// Folds size bytes into a CRC-32 (the one entries record) and returns it:
// start with 0 and pass each result on to chain the pieces of one run.
OXV_API std::uint32_t crc32(std::uint32_t crc, const void* bytes, std::size_t size);

// Which name of an entry extraction uses: its bare name (from name_offset on)
// or its whole stored path.
enum class name_form { bare, stored_path };

// What extraction does with a name that exists already. never, the default,
// replaces nothing: output_exists. always replaces a regular file or a
// symbolic link (the link itself, never what it points to); older replaces
// one only when its modification time lies before the entry's date (an entry
// whose date names no real time replaces nothing), and makes the names that
// do not exist as never does. A directory, or a name of any other kind, is
// never replaced: output_exists. A replacement is atomic: the complete file
// takes the name in one rename, so that the name shows the old file or the
// new one and never a part of either.
enum class replacement { never, always, older };

// A file as the host knows it, whatever name reaches it: the device it lies
// on and its inode there. Every hard link of a file has its identity.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const file_identity& a, const file_identity& b) {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const file_identity& a, const file_identity& b) { return !(a == b); }
    friend bool operator<(const file_identity& a, const file_identity& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

// The identity of the file a path names, through symbolic links; none when
// the path names nothing that can be looked at (it does not exist, or a
// directory on the way cannot be searched).
OXV_API std::optional<file_identity> identity_of(const std::string& path);
// The identity of the file open on the descriptor; none for a descriptor
// that is not open.
OXV_API std::optional<file_identity> identity_of(int descriptor);

namespace detail {
class pending_file;
struct archive_access;
}  // namespace detail

// The hidden file an output file is being written under, while there is one
// (on a file system without unnamed files), for the program's handler of a
// signal that ends the run to remove. The program owns it; a file is noted in
// it only once the library made the file, and the note is taken back before
// the file is named or removed, with signals held off the thread meanwhile,
// so that it never names anything but a file of this run. One note serves
// the files written by one thread, one at a time.
class OXV_API hidden_file_note {
public:
    // Removes the noted file, if any, and clears the note. Async-signal-safe:
    // meant for a signal handler on the thread that writes the files.
    void remove() noexcept;

private:
    friend class detail::pending_file;
    static constexpr std::size_t name_capacity = 32;
    std::atomic<int> directory_{-1};  // -1 while nothing is noted
    char name_[name_capacity] = {};
};

// How a name or comment of an archive reads as UTF-8.
enum class name_mode {
    // The bytes 0x80-0xFF as code page 437, the native host's, unless the
    // text is valid UTF-8 already with at least one multi-byte sequence, as
    // newer tools write names: then as it is. The texts of other hosts have
    // bit 7 cleared and read as they are.
    automatic,
    cp437,  // the bytes 0x80-0xFF always as code page 437
    utf8,   // as UTF-8, each byte that starts no well-formed sequence as U+FFFD
    raw,    // the stored bytes as they are, which may not be UTF-8
};

// A text of the archive (a name, a comment, a path) in the mode's UTF-8.
// Bytes below 0x80 stay as they are in every mode.
OXV_API std::string text_utf8(std::string_view text, name_mode mode);

// The words a program's option names the modes of name_mode by, in the
// order of its values.
inline constexpr std::array<std::string_view, 4> name_mode_words = {"auto", "cp437", "utf8", "raw"};

// The mode of name_mode that a program's option word names (one of
// name_mode_words); none for any other word.
OXV_API std::optional<name_mode> name_mode_named(std::string_view word);

// Whether a file of a collection is an archive by its name: it ends in
// ".oxv", in any case. The programs that walk a directory of archives take
// these files and leave the others as they are.
OXV_API bool is_archive_file_name(std::string_view file_name);

// An entry's bare name or stored path, as stored ('\' separators) but in the
// mode's UTF-8. In the automatic mode the whole stored path tells whether
// the name is UTF-8, so that the bare name reads as it does in the path.
OXV_API std::string name_utf8(const entry_header& header, name_form form = name_form::stored_path,
                              name_mode mode = name_mode::automatic);

// UTF-8 text in code page 437, as the native host stores names: the
// characters below U+0080 as they are, the others by the table name_utf8
// reads them with. None when the text is not well-formed UTF-8 or holds a
// character code page 437 lacks.
OXV_API std::optional<std::string> text_cp437(std::string_view utf8);

// The plain path that extraction below a directory makes of an output name
// (a host path, as extraction_directory::output_name gives it): its
// components other than empty ones and "." joined by '/'. unsafe_path when
// the name is empty, absolute or has a ".." component, which extraction
// refuses before anything is made; output_exists when its last component is
// empty or "." (it names a directory, which exists); else none, with the
// path in path (left empty otherwise). For a writer of another container
// (a ZIP file) that is to hold the names extraction makes and no others.
// Needs no file system: it is part of the decode core.
[[nodiscard]] OXV_API error output_path(std::string_view name, std::string& path);

// How extraction names its files: the mode names read in, and whether the
// names of an MS-DOS path that hold only capitals are lower-cased
// (extraction_directory::output_name tells the rule).
struct output_naming {
    name_mode mode = name_mode::automatic;
    bool lower_case = false;
};

// A directory below which extraction writes. Every output name is taken
// relative to it: no output ever lands outside it, no symbolic link below it
// is followed, and nothing that exists is replaced. Move-only; closes its
// descriptor when destroyed.
class OXV_API extraction_directory {
public:
    extraction_directory() = default;
    ~extraction_directory();
    extraction_directory(extraction_directory&& other) noexcept;
    extraction_directory& operator=(extraction_directory&& other) noexcept;

    // Opens the directory at path; the path itself may pass through symbolic
    // links the caller chose. cannot_open when it is not an openable
    // directory.
    [[nodiscard]] error open(const std::string& path);
    bool is_open() const { return descriptor_ >= 0; }

    // The host path of the entry's bare name or stored path: '\' becomes '/',
    // a drive prefix ("C:") and leading separators are removed.
    static std::string output_name(const entry_header& header, name_form form);
    // The same path of the name in the mode's UTF-8 (name_utf8), for files
    // named as today's systems show names.
    static std::string output_name(const entry_header& header, name_form form, name_mode mode);
    // The same path named as naming says: in its mode, and under lower_case
    // each component of a native-host name that holds no lower-case letter
    // with its capitals lowered ("DOS\README.TXT" becomes "dos/readme.txt",
    // "Dos\ReadMe.txt" stays). The letters are those of ASCII, Latin-1 and
    // Greek that have a partner of the other case; others (such as "ß") count
    // as neither; under name_mode::raw only A-Z and a-z count.
    static std::string output_name(const entry_header& header, name_form form, const output_naming& naming);
    // The path of the stored bytes (name_mode::raw), with A-Z lowered in the
    // components that output_name with naming lowers: what a log written to
    // a file shows of the name extraction gave.
    static std::string stored_bytes_output_name(const entry_header& header, name_form form,
                                                const output_naming& naming);

    // unsafe_path when the name is empty, absolute, has a ".." component, or
    // passes through a directory that exists below this one as a symbolic
    // link; output_exists when anything exists under the name (a dangling
    // link too); misuse when the directory is not open; else none.
    [[nodiscard]] error check(const std::string& name) const;

    // Whether output_file::create makes the missing directories of a name
    // (mode 0777 less the umask), one at a time, never through a symbolic
    // link. Off by default: a missing directory is cannot_open.
    void create_missing_directories(bool create) { create_directories_ = create; }
    bool creates_missing_directories() const { return create_directories_; }

    // Where output files made here note the hidden file they are written
    // under, if any; none (nullptr) by default. The note must outlive them.
    void note_hidden_files_in(hidden_file_note* note) { note_ = note; }
    hidden_file_note* hidden_files_note() const { return note_; }

    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    bool create_directories_ = false;
    hidden_file_note* note_ = nullptr;
};

// A file being written below an extraction directory. It has no name until
// commit gives it one, with its date and attributes already set, so that a
// name never shows a partial file; destroyed uncommitted, it leaves nothing.
class OXV_API output_file {
public:
    output_file();
    ~output_file();
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;

    // Walks the name's directories once from the extraction directory and
    // creates the file there, unnamed. unsafe_path and output_exists as
    // extraction_directory::check says; cannot_open when a directory on the
    // way is missing, the name is longer than the file system holds, or the
    // file cannot be created, all found before any data; misuse when this object
    // already holds a file or the directory is not open.
    [[nodiscard]] error create(const extraction_directory& directory, const std::string& name);
    // The same, with the policy for a name that exists, and the date of the
    // entry written, which replacement::older compares with the existing
    // file's.
    [[nodiscard]] error create(const extraction_directory& directory, const std::string& name, replacement policy,
                               dos_stamp stamp);
    // The same, with the files never to be replaced whatever the policy:
    // kept_file, before anything is created, when the policy would replace
    // what has the name and kept says true of its identity (that of the name
    // itself: a symbolic link is never followed).
    [[nodiscard]] error create(const extraction_directory& directory, const std::string& name, replacement policy,
                               dos_stamp stamp, const std::function<bool(const file_identity&)>& kept);
    // Where the entry's bytes go, while the file is pending.
    int descriptor() const;
    // Whether commit would replace a file that has the name.
    bool replaces() const;

    // Sets the entry's date and time and, for the native host, its read-only
    // attribute (silently: the format's dates may lie outside what the host
    // can store), then gives the file its name. cannot_open when the name
    // appeared meanwhile or cannot be made; nothing is replaced and the file
    // is gone. A file created to replace what had the name takes its place in
    // one rename (cannot_open when a directory took the name meanwhile).
    // misuse when no file is pending.
    [[nodiscard]] error commit(const entry_header& header);

private:
    struct state;
    std::unique_ptr<state> state_;
};

class step_walk;
class entry_walk;

// One archive being read, entry by entry, from the start to the end marker.
// Move-only. An error for which ends_archive is true leaves the archive
// unreadable: every later call returns that error again.
//
// The caller's functions the archive calls (a byte_source's methods, a
// sink, the functions given to extract_to_function, set_progress and
// extract_file) must not call the archive they serve. Such a call is refused
// and changes nothing, so that the call that runs the function goes on as if
// it had not been made: a call that returns an error returns misuse, close()
// and the set_ calls do nothing, and the const calls answer as the archive
// stands partway through the running call. Destroying the archive, or moving
// it or onto it, from inside one of its functions is undefined.
class OXV_API archive {
public:
    archive();
    ~archive();
    archive(archive&& other) noexcept;
    archive& operator=(archive&& other) noexcept;

    // Open the archive and read its main header, the first valid header
    // within the first 25000 bytes. cannot_open, not_an_archive,
    // invalid_comment_header, read_failure, header_crc, out_of_memory.
    [[nodiscard]] error open(const std::string& path);
    // Reads from the descriptor's current offset on, and counts offsets from
    // there; a pipe or socket is read forward only. The descriptor stays the
    // caller's and open (the archive reads a duplicate of it, which shares
    // its file offset: reading moves the caller's offset too).
    [[nodiscard]] error open_descriptor(int descriptor);
    // The bytes must stay unchanged while the archive is open.
    [[nodiscard]] error open_memory(const void* bytes, std::size_t size);
    // Reads the source's bytes, from its offset 0 on. A source that cannot
    // seek is read forward only.
    [[nodiscard]] error open_source(std::unique_ptr<byte_source> source);
    void close();
    bool is_open() const;

    // The main header: the archive's name, comment and date.
    const entry_header& archive_header() const;

    // Steps over the data of the current entry unless they were read, and
    // reads the next entry's header: found is true with the header in
    // entry(), false at the end marker.
    [[nodiscard]] error next_entry(bool& found);
    // The current entry's header: an empty one (every field zero, empty
    // texts) before the first entry and once the end marker was read.
    const entry_header& entry() const;
    // The walk from the next step on, for a range-for: each entry and each
    // region salvage mode passes over (step_walk), or the entries alone
    // (entry_walk).
    step_walk steps();
    entry_walk entries();

    // Why the current entry cannot be decoded (unsupported_version,
    // encrypted, unsupported_method, unsupported_file_type), or none.
    [[nodiscard]] error entry_support() const;

    // Steps over the current entry's data.
    [[nodiscard]] error skip();

    // Each decodes the current entry's data once; a second call, or one
    // before next_entry, is misuse. The check is filled whenever the data
    // were read whole; crc_mismatch then means the bytes came out but differ
    // from the stored CRC. An entry that cannot be decoded returns its
    // reason from entry_support() and its data stay unread.
    [[nodiscard]] error test(crc_check& check);
    [[nodiscard]] error extract(byte_sink& sink, crc_check& check);
    // Every write checked; write_failure when one fails.
    [[nodiscard]] error extract_to_descriptor(int descriptor, crc_check& check);
    // Appends the bytes to the vector. It makes room for the size the
    // entry declares at once, where memory allows, prepared as for
    // extract_into.
    [[nodiscard]] error extract_to_memory(std::vector<std::uint8_t>& bytes, crc_check& check);
    // Decodes into the caller's buffer of size bytes, as extract_to_memory
    // would append the bytes, for a caller that has the memory ready (the
    // size the entry declares, say). written counts the bytes placed from
    // the buffer's start on, kept current while the call runs; the bytes
    // behind them are left as they were. Where the data hold more than the
    // buffer takes:
    // - given beyond, every piece of output is placed as far as the buffer
    //   has room, and beyond is then called with the rest of the piece
    //   (count 0 while the buffer has room), on the calling thread; its
    //   false stops the entry with write_failure, as extract_to_function's
    //   does. It may read written, and so stop a long decode at any point;
    //   the buffer is the caller's again once it is full;
    // - without it, the buffer's size caps the entry for this call as
    //   set_entry_size_limit does: an entry that declares more, or whose
    //   output would pass it, ends with entry_too_large, an error of the
    //   entry alone, the bytes within the buffer placed first.
    // A buffer of some megabytes is prepared for the decode as the host
    // allows: backed by huge pages, and where set_threads allows a second
    // thread, its pages faulted in by one a little ahead of the decoder, so
    // that the kernel's zeroing of fresh memory runs beside the decoding.
    // Otherwise as the other decodes: the check, a second call, misuse
    // without a current entry; misuse too for a null buffer with a size.
    [[nodiscard]] error extract_into(void* buffer, std::size_t size, std::size_t& written, crc_check& check,
                                     const std::function<bool(const std::uint8_t*, std::size_t)>& beyond = {});
    // The function's false stops the entry with write_failure.
    [[nodiscard]] error extract_to_function(const std::function<bool(const std::uint8_t*, std::size_t)>& receive,
                                            crc_check& check);
    // The whole extraction below a directory: output name, checks, creation,
    // decoding, date and attributes; a name that exists is replaced as
    // set_replacement says, never one of set_kept_files. unsafe_path,
    // output_exists, kept_file and cannot_open before decoding leave the data
    // unread. The file appears
    // only when complete: after crc_mismatch it stays, after any failure
    // while decoding nothing of it is left. A file that had the name is
    // replaced only by an entry that decoded whole with its CRC matched:
    // after a failure it stays as it was (kept_existing says so), even when
    // set_keep_partial keeps damaged entries. created, when given, is called
    // once the file was created, just before decoding: a cannot_open after
    // it means that the complete file could not be given its name.
    [[nodiscard]] error extract_file(const extraction_directory& directory, name_form form, crc_check& check,
                                     const std::function<void()>& created = {});
    // The same under a host path the caller chose, as output_name gives it
    // in any mode or as the caller makes it of that: every check applies to
    // the name given.
    [[nodiscard]] error extract_file(const extraction_directory& directory, const std::string& name,
                                     crc_check& check, const std::function<void()>& created = {});

    // Hands out the current entry's decoded bytes in order, up to size of
    // them into buffer, as the extractions would write them; got says how
    // many. The call that gives no more bytes (got 0) gives the entry's
    // verdict: none when its CRC matched, crc_mismatch, or the error that
    // stopped it, once every byte decoded before that error was handed out,
    // as the extractions write them before they fail. The caller may stop
    // at any point: next_entry then steps over the rest of the entry's data,
    // as skip would (an error already met in them still ends the archive
    // there). misuse for a size of 0, after the verdict, or when another
    // call decodes the entry.
    [[nodiscard]] error read(void* buffer, std::size_t size, std::size_t& got);
    // Tests the current entry a part at a time: decodes its next bytes, up
    // to size of them, as read() would hand them out, and drops them; tested
    // says how many, every byte decoded before an error included. Like
    // read(), the call that tests no more bytes (tested 0) gives the
    // verdict, read_check() the CRCs behind it, and the two may take turns
    // on an entry. A program that must stay responsive (to a
    // cancel, to its event loop) tests a large entry this way, without the
    // copy that read() makes.
    [[nodiscard]] error test_part(std::size_t size, std::size_t& tested);
    // The CRCs behind the verdict of read() or test_part() on the current
    // entry, stored and computed, once it gave none or crc_mismatch; both 0
    // before that.
    crc_check read_check() const;

    // Where the current entry's header record starts, and where the next
    // one stands once its data were drawn whole; -1 when not known.
    std::int64_t entry_offset() const;
    std::int64_t following_offset() const;

    // The threads that test and the extractions decode with: 1 decodes each
    // entry on the calling thread as it is reached; n lets up to n - 1
    // worker threads of the archive's own decode the entries that follow into
    // memory meanwhile (64 at most); 0, the default, lets the library choose,
    // up to one thread per CPU the process may run on, and use workers only
    // while they gain time. Whatever the setting, every call returns, writes
    // and reports exactly what it does with 1: sinks and the progress
    // function are called on the calling thread only, and the workers'
    // memory is bounded (tens of megabytes). Decoding ahead happens only
    // for archives opened from a path, a regular file's descriptor or
    // memory; never for a caller's source or a pipe, nor for read(). misuse
    // for a negative count or a call from inside one of the archive's
    // functions; it takes effect at the next decode and lasts across opens.
    [[nodiscard]] error set_threads(int threads);

    // Salvage mode, for damaged archives; off by default, and set before
    // open (an open archive keeps the mode it was opened with). With it:
    // - an entry whose data fail to decode (bad_huffman_code, read_failure)
    //   returns that error as a per-entry error, and the walk goes on;
    // - next_entry looks for the next header where the current entry's header
    //   says its data end, and when none passes every check there, scans
    //   forward for the first place where one does (marker, sizes, header
    //   CRC-32, extended headers; an end marker only with nothing behind it).
    //   After an entry whose data were decoded whole with a matching CRC the
    //   scan starts at their end, else at their start, so that a header lost
    //   to deleted bytes is found too;
    // - each stretch passed over is reported once: next_entry returns
    //   skipped_damage with found false, damage() tells the region, and the
    //   next call of next_entry goes on behind it. An archive cut short ends
    //   with a region that reaches_end, then the end (found false, none);
    // - behind an end marker that bytes follow, the bytes are scanned: a
    //   header there that stands as a main header (below) starts a further
    //   archive (archives joined end to end), and so does one that a scan
    //   behind damage finds (an archive stored in an entry whose header was
    //   lost), whose end marker then ends only it. Each is told as a region
    //   with reason further_archive, from where the bytes in front of it
    //   start to its main header, which archive_header() gives from then on;
    //   its entries follow. Entries behind an end marker without a main
    //   header of their own are read on too, behind a region with reason
    //   not_an_archive when bytes lie before them. Bytes in which no header
    //   passes (padding, zeros) end the walk as the end marker does;
    // - open does not fail when the main header is damaged or lies beyond the
    //   first 25000 bytes: the whole input is scanned for the first header
    //   that passes. It is the main header when its data are empty or a
    //   header follows its record directly; else it is the first entry, and
    //   archive_header() stands in with every field zero and empty texts
    //   (basic_size 0). Either way the bytes before it are a region with
    //   reason not_an_archive, unless a main header stands within the first
    //   25000 bytes. Open fails only when no header passes anywhere.
    // Every resynchronisation moves forward, and scanning holds no more memory
    // than reading does. A source that cannot seek is copied, as it is read,
    // to an unnamed temporary file (in TMPDIR, else /tmp), so that every
    // entry and region is the same as from the same bytes in a file; an open
    // that cannot make that file is cannot_open.
    void set_salvage(bool salvage);
    bool salvaging() const;
    // Whether the error ends this archive's walk, in its mode: as
    // ends_archive says, but in salvage mode an entry's data errors
    // (bad_huffman_code, read_failure) fail that entry alone. A program's walk
    // asks this instead of keeping the salvage rule itself.
    bool ends_walk(error code) const;
    // The region the last skipped_damage told of.
    const damage_region& damage() const;

    // What extract_file does with an output name that exists: never replace
    // it (the default), always, or when it is older than the entry (see
    // oxv::replacement). It lasts across opens.
    void set_replacement(replacement policy);

    // Files that extract_file never replaces, whatever set_replacement says:
    // an output name that the policy would replace and that has one of them
    // (under any of its hard links; a symbolic link to one is itself
    // replaced, as ever) is refused with kept_file before decoding, its data
    // left unread, and the file stays as it was. For a program that reads
    // several archives and extracts from them: the archives, so that no
    // entry takes the place of one of them, the one being read included.
    // None by default; the files, in any order, last across opens.
    void set_kept_files(std::vector<file_identity> files);

    // Whether extract_file keeps the file of an entry whose data fail to
    // decode (bad_huffman_code, read_failure): the bytes decoded up to the
    // damage, under the entry's name, with its date and attributes; the call
    // still returns the decoding error. Off by default.
    void set_keep_partial(bool keep);
    // Whether the last extract_file left a file that had the entry's name as
    // it was, because the entry failed once its decoding began: its error
    // stands, and nothing of the entry was written.
    bool kept_existing() const;
    // What the last failed call tells beyond its error, for a person to read:
    // what failed, the entry's stored name when it concerns one, the offset in
    // the archive where that applies (where a read stopped, else where the
    // entry's or the damaged header's record starts) and the system's cause
    // of a failed open, read or write, as in "Bad Huffman code in entry
    // DIR/FILE.TXT at offset 1234", "Can't read the archive at offset 56:
    // Input/output error" or "Can't write entry X: No space left on device".
    // The text is UTF-8 whatever the names hold: the stored name as
    // name_utf8 reads it in the automatic mode, a path's bytes that form no
    // UTF-8 as U+FFFD, and each control character as '?', so that printing
    // it cannot steer a terminal. The calls that set it are the opens,
    // next_entry, skip, the tests, extractions and reads; "" when the last
    // of them succeeded or none was made. While an archive that ended
    // returns its error again, the text is that of the point where it arose.
    // Valid until the next of those calls.
    const char* error_string() const;
    // The errno kept at the point of that failure: a failed open of the
    // archive or of an output file, read of the archive or write to a
    // descriptor; 0 when it had none.
    int system_error() const;

    // Called for each step of progress while an entry's data are read: before
    // the first piece and then about every 4 KiB (stored entries) or 26 KiB
    // (compressed ones). An empty function turns it off.
    void set_progress(std::function<void()> progress);

    // Whether text entries (file_type 1) come out as stored, bit 7 kept,
    // from every extraction and from read. Off by default: bit 7 is cleared,
    // as the program's files hold it. The CRC is checked over the stored
    // bytes either way.
    void set_raw_text(bool raw);

    // Where next_entry reads the next header once the current entry's data
    // were decoded. Off, the default: where the decode left the input, as a
    // reader drawing one byte at a time leaves it, which for an intact entry
    // is where its data end but may lie short of that for one whose damaged
    // data ended the decode early (crc_mismatch): the header read there is
    // then bad_header or header_crc, as in the program's walk. On: where the
    // entry's header says its data end (following_offset), as when they were
    // stepped over, so that the walk meets the same headers whichever
    // entries it decoded: for a caller that reads the entries a listing
    // found, in any order. Salvage mode looks there first either way. It
    // lasts across opens.
    void set_walk_by_sizes(bool by_sizes);

    // The most bytes one entry may produce; 0, the default, sets no cap. An
    // entry whose original_size passes the cap, or whose output would, ends
    // with entry_too_large, an error of that entry alone: its data are
    // stepped over and the walk goes on. One refused for its declared size
    // is not decoded; one that passes the cap while decoding hands out the
    // bytes within it first (to a sink, extract_to_memory or read; a file
    // extract_file was writing is removed). extract_to_memory grows its
    // vector no further than the cap.
    void set_entry_size_limit(std::uint64_t most);

private:
    friend struct detail::archive_access;
    struct state;
    template <typename opening>
    error open_with(opening&& open);

    std::unique_ptr<state> state_;
};

// What one step of an archive's walk met: an entry, or a stretch of damaged
// bytes that salvage mode passed over (next_entry's skipped_damage).
enum class step_kind { entry, region };

// One step of a walk. Valid until the walk's next step.
struct walk_step {
    step_kind kind = step_kind::entry;
    const entry_header* entry = nullptr;    // the entry's header, for an entry; else null
    const damage_region* region = nullptr;  // the region passed over, for a region; else null
};

class step_walk;

namespace detail {

// The input iterator of step_walk (yielded walk_step) and entry_walk
// (yielded entry_header, which passes over the regions between entries).
template <typename yielded>
class walk_iterator {
public:
    using iterator_concept = std::input_iterator_tag;
    using value_type = yielded;
    using difference_type = std::ptrdiff_t;

    walk_iterator() = default;
    // Stands on the walk's current step, or is the end for null.
    explicit walk_iterator(step_walk* walk) : walk_(walk) { pass_regions(); }
    // The current step or entry, valid until the next step.
    const yielded& operator*() const;
    const yielded* operator->() const { return &**this; }
    walk_iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const walk_iterator& a, const walk_iterator& b) { return a.walk_ == b.walk_; }
    friend bool operator!=(const walk_iterator& a, const walk_iterator& b) { return a.walk_ != b.walk_; }

private:
    // For the entries alone: takes steps past regions, up to an entry or
    // the end.
    void pass_regions();
    step_walk* walk_ = nullptr;  // null once the walk ended
};

}  // namespace detail

// An archive's walk, a step at a time: each entry, and in salvage mode each
// region passed over between them (one whose reason is further_archive
// starts a further archive, whose main header archive_header() gives from
// then on). It ends at the end marker, and at an error, which error() then
// gives:
//
//     oxv::step_walk steps = archive.steps();
//     for (const oxv::walk_step& step : steps) {
//         if (step.kind == oxv::step_kind::region) { ... *step.region ...; continue; }
//         oxv::crc_check check;
//         archive.test(check);   // or extract_file, read, skip, ... or nothing
//     }
//     if (steps.error() != oxv::error::none) ...   // the walk ended early
//
// The body needs no rule of its own for a decode that fails: an error for
// which ends_walk is true leaves the archive at that error, so that the
// walk's next step ends the walk with it, while one that fails the entry
// alone (a CRC error, an unsupported entry, in salvage mode damaged data)
// lets the walk go on. The body may decode the current entry or leave its
// data unread, which the next step then steps over, but must not call
// next_entry itself. A single pass: begin() takes the next step, so a second
// loop goes on from where the first one stopped, and one over an archive
// opened again walks it from its start. The archive must outlive the walk.
class step_walk {
public:
    using iterator = detail::walk_iterator<walk_step>;

    explicit step_walk(archive& walked) : archive_(&walked) {}
    step_walk(const step_walk&) = delete;
    step_walk& operator=(const step_walk&) = delete;

    iterator begin() { return iterator(next() != nullptr ? this : nullptr); }
    iterator end() const { return iterator(); }

    // Takes the next step, for a caller that steps by hand: the step, or
    // null once the walk ended. After the end it asks the archive again,
    // which answers as it stands: at its end again, or with its error again.
    const walk_step* next() {
        bool found = false;
        error_ = archive_->next_entry(found);
        if (error_ == oxv::error::skipped_damage) {
            error_ = oxv::error::none;
            step_ = walk_step{step_kind::region, nullptr, &archive_->damage()};
            return &step_;
        }
        if (error_ != oxv::error::none || !found) return nullptr;
        step_ = walk_step{step_kind::entry, &archive_->entry(), nullptr};
        return &step_;
    }
    // The step taken last, valid while next() last gave it.
    const walk_step& current() const { return step_; }

    // What ended the walk: none at the end marker (and while it goes on),
    // else the error of the next_entry that ended it.
    oxv::error error() const { return error_; }

private:
    archive* archive_;
    walk_step step_;
    oxv::error error_ = oxv::error::none;
};

// An archive's entries alone, for a range-for: the entry steps of a
// step_walk, passing over the regions that salvage mode tells of (a caller
// that reports them walks steps() instead). It ends as the step walk does,
// and error() tells why:
//
//     oxv::entry_walk entries = archive.entries();
//     for (const oxv::entry_header& entry : entries) { ... }
//     if (entries.error() != oxv::error::none) ...
class entry_walk {
public:
    using iterator = detail::walk_iterator<entry_header>;

    explicit entry_walk(archive& walked) : steps_(walked) {}

    iterator begin() { return iterator(steps_.next() != nullptr ? &steps_ : nullptr); }
    iterator end() const { return iterator(); }

    // What ended the walk, as step_walk::error gives it.
    oxv::error error() const { return steps_.error(); }

private:
    step_walk steps_;
};

namespace detail {

template <typename yielded>
const yielded& walk_iterator<yielded>::operator*() const {
    if constexpr (std::is_same_v<yielded, entry_header>) {
        return *walk_->current().entry;
    } else {
        return walk_->current();
    }
}

template <typename yielded>
walk_iterator<yielded>& walk_iterator<yielded>::operator++() {
    if (walk_->next() == nullptr) walk_ = nullptr;
    pass_regions();
    return *this;
}

template <typename yielded>
void walk_iterator<yielded>::pass_regions() {
    if constexpr (std::is_same_v<yielded, entry_header>) {
        while (walk_ != nullptr && walk_->current().kind == step_kind::region) {
            if (walk_->next() == nullptr) walk_ = nullptr;
        }
    }
}

}  // namespace detail

inline step_walk archive::steps() { return step_walk(*this); }
inline entry_walk archive::entries() { return entry_walk(*this); }

}  // namespace oxv

namespace std {
template <>
struct is_error_code_enum<oxv::error> : true_type {};
}  // namespace std
