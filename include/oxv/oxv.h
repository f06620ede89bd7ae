/* liboxv's C interface: reads archives in the OXV format. The same library as
 * the C++ interface of oxv.hpp, behind opaque handles and plain types, for C
 * programs and for other languages to bind to. The manual page liboxv(3)
 * tells how the calls fit together.
 *
 * Errors: every call that can fail returns an oxv_error; nothing is thrown
 * across this interface and nothing ends the process. A null handle or
 * pointer where one is required is OXV_MISUSE (or a null result, for the
 * calls that return a pointer). OXV_OUT_OF_MEMORY ends the archive, as
 * oxv_error_ends_archive says, from every call on an archive handle, also
 * where memory ran out for what the call makes itself (a name, a buffer);
 * the calls that take no archive handle (oxv_entry_name_utf8,
 * oxv_directory_open, oxv_directory_check) leave every archive as it was.
 *
 * Ownership: oxv_archive_open* and oxv_directory_open create a handle that
 * the caller frees with oxv_archive_close or oxv_directory_close. Strings and
 * headers the library returns belong to their handle and stay valid as each
 * call says. Memory from oxv_archive_extract_to_memory and oxv_entry_name_utf8
 * belongs to the caller, who frees it with oxv_free.
 *
 * Threads: the library keeps no state outside its handles. Distinct handles
 * are independent and may be used at the same time in different threads; one
 * handle must not be used by two threads at once; only a directory handle,
 * which extraction only reads, may serve several archives in several threads
 * while none of them changes or closes it. oxv_version, oxv_version_number,
 * oxv_error_message, oxv_error_ends_archive, oxv_error_group and the helpers
 * that take no handle may be called from any thread at any time.
 *
 * Callbacks: the functions a handle calls (read, seek and size functions,
 * write and progress functions) must not call that handle. Such a call is
 * refused and changes nothing, so that the call that runs the callback goes
 * on as if it had not been made: a call that returns an oxv_error returns
 * OXV_MISUSE, oxv_archive_entry and oxv_archive_main_header return null,
 * oxv_archive_error_string "", oxv_archive_errno and
 * oxv_archive_kept_existing 0, and the others, oxv_archive_close included,
 * do nothing. A callback that wants the walk to stop returns its failure
 * (-1 from a read or seek function, 0 from a write function).
 *
 * A typical reader, a walk that salvage mode's regions pass through too:
 *
 *     oxv_archive* archive;
 *     if (oxv_archive_open("old.oxv", &archive) != OXV_OK) ...
 *     int found;
 *     oxv_error step;
 *     while ((step = oxv_archive_next(archive, &found)) == OXV_OK || step == OXV_SKIPPED_DAMAGE) {
 *         if (step == OXV_SKIPPED_DAMAGE) {   (salvage mode: a region passed over)
 *             oxv_damage region;
 *             oxv_archive_damage(archive, &region);
 *             continue;
 *         }
 *         if (!found) break;                  (the end marker)
 *         const oxv_header* entry = oxv_archive_entry(archive);
 *         oxv_crc_check check;
 *         oxv_archive_test(archive, &check);   (or an extraction)
 *     }
 *     if (step != OXV_OK) ...                 (the error that ended the walk)
 *     oxv_archive_close(archive);
 *
 * The loop needs no rule for the entry's result: an error that ends the walk
 * in the archive's mode (oxv_archive_ends_walk) leaves the archive at that
 * error, which the next oxv_archive_next returns and so ends the loop with;
 * any other fails the entry alone, and the walk goes on.
 */
#ifndef OXV_OXV_H
#define OXV_OXV_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "oxv/api.h"
#include "oxv/version.h"

/* Marks the calls whose oxv_error a caller must look at: the compiler warns
 * of a result left unused. In C++ it is [[nodiscard]], which a cast to void
 * silences where a result is ignored on purpose. */
#ifndef OXV_NODISCARD
#if defined(__cplusplus) && __cplusplus >= 201703L
#define OXV_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define OXV_NODISCARD __attribute__((warn_unused_result))
#else
#define OXV_NODISCARD
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call can report; the values never change. oxv_error_message gives
 * each its text. */
typedef enum oxv_error {
    OXV_OK = 0,
    OXV_CANNOT_OPEN = 1,             /* an archive or an output file cannot be opened or created */
    OXV_NOT_AN_ARCHIVE = 2,          /* no valid main header within the first 25000 bytes */
    OXV_INVALID_COMMENT_HEADER = 3,  /* the main header is the end marker */
    OXV_BAD_HEADER = 4,              /* a header without its marker, or larger than 2600 bytes */
    OXV_HEADER_CRC = 5,              /* a header whose CRC-32 does not match */
    OXV_READ_FAILURE = 6,            /* end of file or a read error where bytes were needed */
    OXV_BAD_HUFFMAN_CODE = 7,        /* an entry's code lengths do not form a usable code */
    OXV_OUT_OF_MEMORY = 8,
    OXV_WRITE_FAILURE = 9,           /* a write failed or a write function refused bytes */
    OXV_UNSUPPORTED_VERSION = 10,    /* the entry needs a newer reader */
    OXV_ENCRYPTED = 11,              /* the entry is password encrypted */
    OXV_UNSUPPORTED_METHOD = 12,
    OXV_UNSUPPORTED_FILE_TYPE = 13,
    OXV_UNSAFE_PATH = 14,            /* the output name would leave the extraction directory */
    OXV_OUTPUT_EXISTS = 15,          /* the output name is taken; nothing was replaced */
    OXV_CRC_MISMATCH = 16,           /* the entry was read whole but its CRC-32 differs */
    OXV_MISUSE = 17,                 /* a call out of order or with an invalid argument */
    OXV_ENTRY_TOO_LARGE = 18,        /* the entry would pass the cap of oxv_archive_set_entry_size_limit */
    OXV_SKIPPED_DAMAGE = 19,         /* salvage mode: bytes were passed over (oxv_archive_damage) */
    OXV_FURTHER_ARCHIVE = 20,        /* salvage mode, a region's reason: a further archive starts behind it */
    OXV_KEPT_FILE = 21               /* the output name has a file kept from replacement (C++ only) */
} oxv_error;

/* The highest oxv_error: the values run from OXV_OK to it without a gap. */
#define OXV_LAST_ERROR OXV_KEPT_FILE

/* What kind of failure an error is (oxv_error_group), for a program that
 * handles the errors of one kind alike; every error is in exactly one group.
 * The values never change. */
typedef enum oxv_group {
    OXV_GROUP_NONE = 0,
    /* The archive's structure: OXV_NOT_AN_ARCHIVE, OXV_INVALID_COMMENT_HEADER,
     * OXV_BAD_HEADER, OXV_HEADER_CRC, OXV_SKIPPED_DAMAGE, OXV_FURTHER_ARCHIVE. */
    OXV_GROUP_DAMAGED_ARCHIVE = 1,
    /* An entry's data, or the archive's bytes, fail or end early:
     * OXV_READ_FAILURE, OXV_BAD_HUFFMAN_CODE, OXV_CRC_MISMATCH. */
    OXV_GROUP_DAMAGED_DATA = 2,
    /* The entry cannot be decoded here: OXV_UNSUPPORTED_VERSION, OXV_ENCRYPTED,
     * OXV_UNSUPPORTED_METHOD, OXV_UNSUPPORTED_FILE_TYPE. */
    OXV_GROUP_UNSUPPORTED = 3,
    /* Extraction refused the output name: OXV_UNSAFE_PATH, OXV_OUTPUT_EXISTS,
     * OXV_KEPT_FILE. */
    OXV_GROUP_OUTPUT = 4,
    /* The host refused a file or memory: OXV_CANNOT_OPEN, OXV_OUT_OF_MEMORY,
     * OXV_WRITE_FAILURE. */
    OXV_GROUP_SYSTEM = 5,
    OXV_GROUP_LIMIT = 6,  /* a cap the caller set: OXV_ENTRY_TOO_LARGE */
    OXV_GROUP_MISUSE = 7  /* OXV_MISUSE */
} oxv_group;

/* The highest oxv_group: the values run from OXV_GROUP_NONE to it. */
#define OXV_LAST_GROUP OXV_GROUP_MISUSE

/* The error's group; OXV_GROUP_MISUSE for a value that is no oxv_error. */
OXV_API oxv_group oxv_error_group(oxv_error code);

/* The group's stable name, its value's name in lower case without
 * OXV_GROUP_: "damaged_archive", "output"; "unknown" for a value that is no
 * group. A static string. */
OXV_API const char* oxv_group_name(oxv_group group);

/* A plain sentence that names the error, such as "Unsupported method"; it
 * holds no format and no name or number. A static string, never null. */
OXV_API const char* oxv_error_message(oxv_error code);

/* The error's stable name, its value's name in lower case without OXV_:
 * "header_crc", "crc_mismatch"; "unknown" for a value that is no error. */
OXV_API const char* oxv_error_name(oxv_error code);

/* The word for what an entry came to, as reports name it: "ok" (OXV_OK),
 * "crc_error", "damaged" (OXV_BAD_HUFFMAN_CODE, OXV_READ_FAILURE),
 * "unsupported" (of version, method or file type), "encrypted",
 * "too_large", "unsafe_path", "exists_skipped", "cannot_open"; any other
 * error's name. */
OXV_API const char* oxv_outcome_name(oxv_error code);

/* Whether an error ends the archive: 1 when its reading stops there and every
 * later call on it returns the error again, 0 for OXV_OK and for the errors
 * that concern one entry or one call, after which the walk goes on:
 * OXV_UNSUPPORTED_VERSION, OXV_ENCRYPTED, OXV_UNSUPPORTED_METHOD,
 * OXV_UNSUPPORTED_FILE_TYPE, OXV_CRC_MISMATCH, OXV_UNSAFE_PATH,
 * OXV_OUTPUT_EXISTS, OXV_KEPT_FILE, OXV_CANNOT_OPEN (of an output; an archive
 * that cannot be opened gives no handle), OXV_ENTRY_TOO_LARGE,
 * OXV_SKIPPED_DAMAGE and OXV_MISUSE; in salvage mode the data errors OXV_BAD_HUFFMAN_CODE and
 * OXV_READ_FAILURE of an entry do not end it either. 1 for a value that is
 * no oxv_error. */
OXV_API int oxv_error_ends_archive(oxv_error code);

/* Whether an error reports damage to the archive: 1 for a header or an
 * entry's data that fail their checks or end early (OXV_BAD_HEADER,
 * OXV_HEADER_CRC, OXV_READ_FAILURE, OXV_BAD_HUFFMAN_CODE), which salvage mode
 * (oxv_archive_open_salvaging) reads on past where reading without it stops;
 * 0 for any other value. */
OXV_API int oxv_error_is_damage(oxv_error code);

/* The library's version, "major.minor.patch" (a static string), and as
 * major * 10000 + minor * 100 + patch: those of the library the program runs
 * with, which OXV_VERSION_STRING and OXV_VERSION_NUMBER of oxv/version.h give
 * for the headers it was compiled with. */
OXV_API const char* oxv_version(void);
OXV_API int oxv_version_number(void);

/* host_os of the native host, whose names keep all eight bits and whose
 * access_mode bits apply. */
#define OXV_NATIVE_HOST 0

#define OXV_FLAG_ENCRYPTED 0x01
#define OXV_FLAG_MARK_V 0x04
#define OXV_FLAG_MARK_X 0x08
#define OXV_FLAG_PATH_SLASHES 0x10

#define OXV_ATTRIBUTE_READ_ONLY 0x01
#define OXV_ATTRIBUTE_HIDDEN 0x02
#define OXV_ATTRIBUTE_SYSTEM 0x04
#define OXV_ATTRIBUTE_ARCHIVE 0x20

/* The fields of one header record: the archive's main header or an entry's.
 * Fields lying beyond the stored basic header read as 0. The strings end in a
 * 0 byte and hold none before it. */
typedef struct oxv_header {
    uint16_t basic_size;
    uint8_t first_size;
    uint8_t maker_version;
    uint8_t needed_version;
    uint8_t host_os;
    uint8_t flags;           /* OXV_FLAG_* bits */
    uint16_t method;
    uint16_t file_type;      /* 0 binary, 1 text (bit 7 of every byte cleared on output, by default) */
    uint32_t stamp;          /* MS-DOS local date and time: seconds / 2 in bits 0-4, minutes 5-10,
                                hours 11-15, day 16-20, month 21-24, years since 1980 from 25 */
    uint32_t compressed_size;
    uint32_t original_size;
    uint32_t file_crc;
    uint16_t name_offset;    /* where bare_name starts in stored_name */
    uint16_t access_mode;    /* OXV_ATTRIBUTE_* bits, for the native host */
    uint16_t host_data;
    /* At most 511 bytes. For other hosts than the native one bit 7 of every
     * byte is cleared; with OXV_FLAG_PATH_SLASHES, '/' reads as '\'. */
    const char* stored_name;
    /* stored_name from name_offset on; "" when name_offset lies past its end. */
    const char* bare_name;
    const char* comment;     /* at most 2047 bytes; bit 7 cleared as in stored_name */
} oxv_header;

/* The CRC-32 an entry's header records and the one its decoded bytes have. */
typedef struct oxv_crc_check {
    uint32_t stored;
    uint32_t computed;
} oxv_crc_check;

/* Salvage mode: a stretch of the archive passed over (oxv_archive_damage). */
typedef struct oxv_damage {
    int64_t offset;     /* where the bytes passed over start */
    int64_t length;     /* how many, possibly 0 (a cut right where a header was due) */
    oxv_error reason;   /* OXV_BAD_HEADER, OXV_HEADER_CRC, OXV_READ_FAILURE, or
                           OXV_NOT_AN_ARCHIVE for a main header not at its place */
    int reaches_end;    /* 1 when nothing readable follows: the archive was cut short */
} oxv_damage;

/* Folds size bytes into a CRC-32 (the one entries record) and returns it:
 * start with 0 and pass each result on to chain the pieces of one run. bytes
 * may be null when size is 0. Any thread may call it. */
OXV_API uint32_t oxv_crc32(uint32_t crc, const void* bytes, size_t size);

/* A stamp's fields (oxv_header's stamp) as a struct tm, as stored and
 * unchecked: tm_year years since 1900, tm_mon the month less 1, tm_mday,
 * tm_hour, tm_min, tm_sec (0-62, in steps of 2), tm_isdst -1, tm_wday and
 * tm_yday 0. A stamp that names no real time gives its fields all the same:
 * month 0 gives tm_mon -1, month 13 tm_mon 12, day 0 tm_mday 0. */
OXV_API struct tm oxv_stamp_to_tm(uint32_t stamp);

/* The stamp read as a local time of the host's time zone, with daylight
 * saving time as in force then (a time the clock shows twice reads as its
 * second showing, one it skips as if the clock had not changed yet), or
 * (time_t)-1 when it names no real time: a month outside 1-12, a day 0 or
 * past the month's end (29 February only in leap years), an hour past 23, a
 * minute past 59, seconds past 58. Also (time_t)-1 when the host's clock
 * cannot tell it. The time zone is read once, at the first conversion (as
 * tzset reads it), and any thread may call this: a program that changes TZ
 * later calls tzset itself. */
OXV_API time_t oxv_stamp_to_time(uint32_t stamp);

/* Which name of an entry extraction uses. A value that is none of these is
 * OXV_MISUSE. */
typedef enum oxv_name_form {
    OXV_NAME_BARE = 0,       /* the bare name, from name_offset on */
    OXV_NAME_STORED_PATH = 1 /* the whole stored path */
} oxv_name_form;

/* What oxv_archive_extract_file does with an output name that exists. A
 * value that is none of these is OXV_MISUSE. */
typedef enum oxv_replacement {
    OXV_REPLACE_NEVER = 0,  /* the default: nothing is replaced, OXV_OUTPUT_EXISTS */
    /* A regular file or a symbolic link (the link itself, never what it
     * points to) is replaced; a directory or a name of any other kind never
     * is: OXV_OUTPUT_EXISTS. */
    OXV_REPLACE_ALWAYS = 1,
    /* The same, only when the file's modification time lies before the
     * entry's date; an entry whose date names no real time replaces nothing. */
    OXV_REPLACE_OLDER = 2
} oxv_replacement;

/* How a name of an archive reads as UTF-8. A value that is none of these is
 * OXV_MISUSE. */
typedef enum oxv_name_mode {
    /* The bytes 0x80-0xFF as code page 437, the native host's, unless the
     * name is valid UTF-8 already with at least one multi-byte sequence, as
     * newer tools write names: then as it is. The names of other hosts have
     * bit 7 cleared and read as they are. */
    OXV_NAME_MODE_AUTO = 0,
    OXV_NAME_MODE_CP437 = 1, /* the bytes 0x80-0xFF always as code page 437 */
    OXV_NAME_MODE_UTF8 = 2,  /* as UTF-8, each byte that starts no well-formed sequence as U+FFFD */
    OXV_NAME_MODE_RAW = 3    /* the stored bytes as they are, which may not be UTF-8 */
} oxv_name_mode;

/* The header's bare name or stored path (as stored, with '\' separators) in
 * the mode's UTF-8, in a new string ending in a 0 byte that the caller frees
 * with oxv_free. The header may be any the library returned, main or entry,
 * and may have been copied: the string does not depend on a handle. On
 * failure *name is null: OXV_OUT_OF_MEMORY, OXV_MISUSE (header, its name or
 * name null, or mode or form none of their values). */
OXV_NODISCARD OXV_API oxv_error oxv_entry_name_utf8(const oxv_header* header, oxv_name_mode mode, oxv_name_form form,
                                                    char** name);

/* Receives an entry's decoded bytes in order, in pieces of any size (count
 * may be 0). For a text entry every byte arrives with bit 7 cleared, as the
 * extracted file holds it, unless oxv_archive_set_raw_text turned that off. Returns nonzero to go on, 0 to stop the entry with
 * OXV_WRITE_FAILURE. Called on the thread that extracts. */
typedef int (*oxv_write_function)(void* context, const unsigned char* bytes, size_t count);

/* Called for each step of progress while an entry's data are read. */
typedef void (*oxv_progress_function)(void* context);

/* An archive being read, entry by entry, from the start to the end marker. */
typedef struct oxv_archive oxv_archive;

/* A directory below which extraction writes. */
typedef struct oxv_directory oxv_directory;

/* --- Opening and closing ------------------------------------------------- */

/* Each opens an archive and reads its main header, the first valid header
 * within the first 25000 bytes. On success *archive is a new handle; on
 * failure it is set to null and nothing is left to free. Errors:
 * OXV_CANNOT_OPEN, OXV_NOT_AN_ARCHIVE, OXV_INVALID_COMMENT_HEADER,
 * OXV_READ_FAILURE, OXV_HEADER_CRC, OXV_OUT_OF_MEMORY, OXV_MISUSE (archive
 * or path null, or bytes null with a size). */
OXV_NODISCARD OXV_API oxv_error oxv_archive_open(const char* path, oxv_archive** archive);
/* Reads from the descriptor's current offset on, and counts offsets from
 * there; a pipe or socket is read forward only. The descriptor stays the
 * caller's and open: the archive reads a duplicate of it, which shares its
 * file offset. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_descriptor(int descriptor, oxv_archive** archive);
/* The bytes stay the caller's and must stay unchanged until the archive is
 * closed; bytes may be null when size is 0. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_memory(const void* bytes, size_t size, oxv_archive** archive);

/* A caller's source of archive bytes, for pipes, sockets, archives nested in
 * other containers and streams of any kind. read fills up to count bytes
 * (count is never 0) and returns how many, 0 at the end, -1 after an error.
 * seek, which may be null, moves to offset (counted from where the source
 * stood when opened; it may lie past the end) and returns 0, or -1 when it
 * cannot. size, which may be null, returns the size in bytes or -1 when it is
 * not known. Without seek the archive is read forward only: entry data it
 * steps over are read and discarded. So it is when seek fails at the open,
 * where the archive asks for a move to offset 0; a move forward that seek
 * fails later is made by reading up to there, and the archive is read
 * forward only from then on. Each is called with the context, on the
 * thread that uses the handle, until oxv_archive_close. */
typedef ptrdiff_t (*oxv_read_function)(void* context, void* buffer, size_t count);
typedef int (*oxv_seek_function)(void* context, int64_t offset);
typedef int64_t (*oxv_size_function)(void* context);
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_functions(oxv_read_function read, oxv_seek_function seek, oxv_size_function size,
                                             void* context, oxv_archive** archive);

/* How an archive is read, from its open on: the flags of the _ex forms of
 * each open, which take them after the forms' own parameters. A bit that is
 * none of these is OXV_MISUSE. */
#define OXV_OPEN_SALVAGE 0x1      /* salvage mode, as oxv_archive_open_salvaging tells it */
#define OXV_OPEN_KEEP_PARTIAL 0x2 /* oxv_archive_extract_file keeps an entry's bytes decoded up to its damage */

/* The opens above with flags (0 for none, as the forms without _ex). */
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_ex(const char* path, unsigned flags, oxv_archive** archive);
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_descriptor_ex(int descriptor, unsigned flags, oxv_archive** archive);
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_memory_ex(const void* bytes, size_t size, unsigned flags,
                                                           oxv_archive** archive);
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_functions_ex(oxv_read_function read, oxv_seek_function seek,
                                                              oxv_size_function size, void* context, unsigned flags,
                                                              oxv_archive** archive);

/* Frees the handle and everything it returned. Null is allowed. From inside
 * one of the handle's own callbacks it does nothing: the handle stays open
 * for the call that runs the callback, and the caller closes it once that
 * call returned. */
OXV_API void oxv_archive_close(oxv_archive* archive);

/* What the last failed call on the handle tells beyond its error, for a
 * person to read: what failed, the entry's stored name when it concerns one,
 * the offset in the archive where that applies (where a read stopped, else
 * where the entry's or the damaged header's record starts) and the system's
 * cause of a failed open of an output, read of the archive or write to a
 * descriptor, as in "Bad Huffman code in entry DIR/FILE.TXT at offset 1234",
 * "Can't read the archive at offset 56: Input/output error" or "Can't write
 * entry X: No space left on device". The text is UTF-8 whatever the names
 * hold: the stored name as oxv_entry_name_utf8 reads it in the automatic
 * mode, a path's bytes that form no UTF-8 as U+FFFD, and each control
 * character as '?', so that printing it cannot steer a terminal. "" when
 * the last call succeeded, when none was made, and for a null handle. While
 * an archive that ended returns its error again, the text is that of the
 * point where it arose. A call refused for a null or invalid argument before
 * it reaches the archive leaves it as it was, and a failed open gives no
 * handle to ask. Valid until the next call on the handle. */
OXV_API const char* oxv_archive_error_string(const oxv_archive* archive);

/* The errno kept at the point of that failure; 0 when it had none, and for a
 * null handle. */
OXV_API int oxv_archive_errno(const oxv_archive* archive);

/* --- Headers ------------------------------------------------------------- */

/* The main header: the archive's name, comment and date. Valid until the
 * archive is closed, its strings until a further archive (salvage mode)
 * takes its place at the OXV_SKIPPED_DAMAGE that tells of it; null for a
 * null handle. */
OXV_API const oxv_header* oxv_archive_main_header(const oxv_archive* archive);

/* Steps over the data of the current entry unless they were read, and reads
 * the next entry's header: *found is 1 with the header in
 * oxv_archive_entry, 0 at the end marker (and at every call after it). An
 * error for which oxv_error_ends_archive is 1, from any call, leaves the
 * archive unreadable: every later call returns it again. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_next(oxv_archive* archive, int* found);

/* The current entry's header, or null when there is none (before the first
 * oxv_archive_next, at the end, after an error). Valid, strings included,
 * until the next oxv_archive_next or oxv_archive_close on the handle. */
OXV_API const oxv_header* oxv_archive_entry(const oxv_archive* archive);

/* The host path of the current entry's bare name or stored path: '\' becomes
 * '/', a drive prefix ("C:") and leading separators are removed. *name is
 * valid until the next call of this function, oxv_archive_next or
 * oxv_archive_close on the handle. OXV_MISUSE when there is no current entry;
 * OXV_OUT_OF_MEMORY, which ends the archive, when the name cannot be made.
 * Whether the name is safe below a directory, oxv_directory_check says. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_output_name(oxv_archive* archive, oxv_name_form form, const char** name);

/* Why the current entry cannot be decoded (OXV_UNSUPPORTED_VERSION,
 * OXV_ENCRYPTED, OXV_UNSUPPORTED_METHOD, OXV_UNSUPPORTED_FILE_TYPE), OXV_OK
 * when it can, OXV_MISUSE when there is no entry whose data are unread. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_entry_support(const oxv_archive* archive);

/* --- Reading an entry's data ---------------------------------------------
 * Each reads the current entry's data once: a second call, or one without a
 * current entry, is OXV_MISUSE. check may be null; otherwise it is filled
 * whenever the data were read whole, and OXV_CRC_MISMATCH then means the bytes
 * came out but differ from the stored CRC. An entry that cannot be decoded
 * returns its reason from oxv_archive_entry_support and its data stay
 * unread. */

/* Steps over the data. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_skip(oxv_archive* archive);
/* Decodes and checks the CRC, writing nothing. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_test(oxv_archive* archive, oxv_crc_check* check);
/* Writes to the descriptor, every write checked: OXV_WRITE_FAILURE when one
 * fails. The descriptor stays the caller's. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_extract_to_descriptor(oxv_archive* archive, int descriptor,
                                                                  oxv_crc_check* check);
/* Decodes into a buffer the library allocates: *bytes and *size are set
 * whenever the call returns OXV_OK or OXV_CRC_MISMATCH, and the caller frees
 * *bytes with oxv_free (*bytes may be null when *size is 0). On any other
 * result *bytes is null, *size 0 and nothing is left to free. A buffer that
 * cannot grow is OXV_OUT_OF_MEMORY, which every later call returns again.
 * The buffer takes the size the entry declares at once, where the memory
 * allows, prepared as for oxv_archive_extract_into. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_extract_to_memory(oxv_archive* archive, unsigned char** bytes,
                                                              size_t* size, oxv_crc_check* check);
/* Decodes into the caller's buffer of size bytes, for a caller that has the
 * memory ready (the size the entry declares, say); *written counts the bytes
 * placed from the buffer's start on, kept current while the call runs, and
 * the bytes behind them are left as they were. Where the data hold more
 * than the buffer takes: with a function, every piece of output is placed as
 * far as the buffer has room, and beyond is then called with the context and
 * the rest of the piece (count 0 while the buffer has room); its 0 stops the
 * entry with OXV_WRITE_FAILURE. It may read *written, and so stop a long
 * decode at any point; the buffer is the caller's again once it is full.
 * Without one (beyond null), the buffer's size caps the entry for this call
 * as oxv_archive_set_entry_size_limit does: an entry that declares more, or
 * whose output would pass it, ends with OXV_ENTRY_TOO_LARGE, an error of
 * the entry alone, the bytes within the buffer placed first. A buffer of
 * some megabytes is prepared as the host allows: backed by huge pages, and
 * where oxv_archive_set_threads allows a second thread, its pages faulted in
 * by one a little ahead of the decoder, so that the kernel's zeroing of
 * fresh memory runs beside the decoding. OXV_MISUSE for a null written, or a
 * null buffer with a size. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_extract_into(oxv_archive* archive, void* buffer, size_t size,
                                                         size_t* written, oxv_write_function beyond, void* context,
                                                         oxv_crc_check* check);
/* Hands the bytes to the function with the context; OXV_MISUSE when the
 * function is null. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_extract_to_function(oxv_archive* archive, oxv_write_function write,
                                                                void* context, oxv_crc_check* check);
/* The whole extraction below a directory: output name (as
 * oxv_archive_output_name gives it), checks (as oxv_directory_check),
 * creation, decoding, date and attributes. OXV_UNSAFE_PATH, OXV_OUTPUT_EXISTS
 * and OXV_CANNOT_OPEN before decoding leave the data unread. The file appears
 * only when complete: after OXV_CRC_MISMATCH it stays, after any failure while
 * decoding nothing of it is left. A name that exists is replaced only as
 * oxv_archive_set_replacement says, and only by an entry that decoded whole
 * with its CRC matched: after a failure the existing file stays as it was
 * (oxv_archive_kept_existing says so). */
OXV_NODISCARD OXV_API oxv_error oxv_archive_extract_file(oxv_archive* archive, const oxv_directory* directory,
                                                         oxv_name_form form, oxv_crc_check* check);

/* What oxv_archive_extract_file does with an output name that exists, from
 * the next extraction on: OXV_REPLACE_NEVER (the default), OXV_REPLACE_ALWAYS
 * or OXV_REPLACE_OLDER. A replacement is atomic: the complete file takes the
 * name in one rename, so that the name shows the old file or the new one and
 * never a part of either; every other rule of extraction holds (no name
 * outside the directory, no symbolic link followed). OXV_MISUSE for a null
 * handle or a value that is none of these. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_set_replacement(oxv_archive* archive, oxv_replacement policy);

/* Nonzero when the last oxv_archive_extract_file left a file that had the
 * entry's name as it was, because the entry failed; 0 otherwise and for a
 * null handle. */
OXV_API int oxv_archive_kept_existing(const oxv_archive* archive);

/* The pull reader: copies the current entry's next decoded bytes, up to size
 * of them, into buffer, as an extraction would write them, and sets *got to
 * their count. The call that gives no more bytes (*got 0) gives the entry's
 * verdict: OXV_OK when its CRC matched, OXV_CRC_MISMATCH, or the error that
 * stopped it, once every byte decoded before that error was copied out, as
 * an extraction writes them before it fails. The caller may stop at any
 * point: oxv_archive_next then steps over the rest of the entry's data, as
 * oxv_archive_skip would (an error already met in them still ends the
 * archive there). OXV_MISUSE
 * for a null buffer or a size of 0, after the verdict, or when the entry's
 * data were read otherwise. An entry that cannot be decoded returns its reason
 * as oxv_archive_entry_support gives it. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_read(oxv_archive* archive, void* buffer, size_t size, size_t* got);

/* Tests the current entry a part at a time: decodes its next bytes, up to
 * size of them, as oxv_archive_read would copy them out, and drops them;
 * sets *tested to their count, every byte decoded before an error
 * included. Like oxv_archive_read, the call that tests no
 * more bytes (*tested 0) gives the entry's verdict, and the two may take
 * turns on an entry. For a program that must stay responsive while it tests
 * a large entry, without the copy oxv_archive_read makes. OXV_MISUSE as for
 * oxv_archive_read. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_test_part(oxv_archive* archive, size_t size, size_t* tested);

/* Sets *check to the CRCs behind the verdict of oxv_archive_read or
 * oxv_archive_test_part on the current entry, stored and computed, once it
 * gave OXV_OK or OXV_CRC_MISMATCH; both 0 before that. OXV_MISUSE for a null
 * handle or check. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_read_check(const oxv_archive* archive, oxv_crc_check* check);

/* Frees a buffer from oxv_archive_extract_to_memory or a name from
 * oxv_entry_name_utf8. Null is allowed. */
OXV_API void oxv_free(void* bytes);

/* Calls progress with the context before the first piece of each entry's
 * data and then about every 4 KiB (stored entries) or 26 KiB (compressed
 * ones), on the thread that reads. A null function turns it off. Where
 * memory runs out for keeping the function, none is kept and the archive
 * ends with OXV_OUT_OF_MEMORY, which the next call returns. */
OXV_API void oxv_archive_set_progress(oxv_archive* archive, oxv_progress_function progress, void* context);

/* --- Damaged archives ------------------------------------------------------ */

/* Opens the archive at path in salvage mode (oxv::archive::set_salvage in
 * oxv/oxv.hpp tells it whole): an entry whose data fail to decode
 * (OXV_BAD_HUFFMAN_CODE, OXV_READ_FAILURE) is a per-entry error; after it,
 * or after a damaged header, reading goes on at the next header that passes
 * every check. Each stretch passed over makes oxv_archive_next return
 * OXV_SKIPPED_DAMAGE with *found 0, oxv_archive_damage then tells it, and the
 * next call goes on behind it. A damaged main header does not fail the open;
 * the main header's fields then read as zero and empty texts. With
 * keep_partial nonzero, oxv_archive_extract_file keeps the bytes of an entry
 * decoded up to its damage, and still returns the decoding error. The same
 * as oxv_archive_open_ex with OXV_OPEN_SALVAGE, and OXV_OPEN_KEEP_PARTIAL for
 * keep_partial; the _ex forms open any source so. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_open_salvaging(const char* path, int keep_partial, oxv_archive** archive);

/* The region the last OXV_SKIPPED_DAMAGE told of; OXV_MISUSE for a null
 * argument. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_damage(const oxv_archive* archive, oxv_damage* damage);

/* Whether the error ends this archive's walk, in its mode: 1 as
 * oxv_error_ends_archive says, but 0 in salvage mode for an entry's data
 * errors (OXV_BAD_HUFFMAN_CODE, OXV_READ_FAILURE), which fail that entry
 * alone; for a null handle, as oxv_error_ends_archive. */
OXV_API int oxv_archive_ends_walk(const oxv_archive* archive, oxv_error code);
/* Whether text entries (file_type 1) come out as stored, bit 7 kept, from
 * every extraction and from oxv_archive_read: nonzero for yes. Off (0) by
 * default: bit 7 is cleared, as the program's files hold it. The CRC is
 * checked over the stored bytes either way. A call from one of the handle's
 * own callbacks changes nothing. */
OXV_API void oxv_archive_set_raw_text(oxv_archive* archive, int raw);

/* Where oxv_archive_next reads the next header once the current entry's data
 * were decoded. Off (0), the default: where the decode left the input, as a
 * reader drawing one byte at a time leaves it, which for an intact entry is
 * where its data end but may lie short of that for one whose damaged data
 * ended the decode early (OXV_CRC_MISMATCH): the header read there is then
 * OXV_BAD_HEADER or OXV_HEADER_CRC, as in the program's walk. Nonzero:
 * where the entry's header says its data end, as when they were stepped
 * over, so that the walk meets the same headers whichever entries it
 * decoded: for a caller that reads the entries a listing found, in any
 * order. Salvage mode looks there first either way. A call from one of the
 * handle's own callbacks changes nothing. */
OXV_API void oxv_archive_set_walk_by_sizes(oxv_archive* archive, int by_sizes);

/* The most bytes one entry may produce; 0, the default, sets no cap. An entry
 * whose original_size passes the cap, or whose output would, ends with
 * OXV_ENTRY_TOO_LARGE, an error of that entry alone: its data are stepped
 * over and the walk goes on. One refused for its declared size is not
 * decoded; one that passes the cap while decoding hands out the bytes within
 * it first (to a write function or oxv_archive_read; a file
 * oxv_archive_extract_file was writing is removed, and
 * oxv_archive_extract_to_memory frees its buffer). The buffer of
 * oxv_archive_extract_to_memory never grows past the cap. A call from one of
 * the handle's own callbacks changes nothing. */
OXV_API void oxv_archive_set_entry_size_limit(oxv_archive* archive, uint64_t most);

/* The threads that testing and extraction decode with: 1 decodes each entry
 * on the calling thread as it is reached; n lets up to n - 1 worker threads
 * of the archive's own decode the entries that follow into memory meanwhile
 * (64 at most); 0, the default, lets the library choose, up to one thread per
 * CPU the process may run on, and use workers only while they gain time.
 * Whatever the setting, every call returns, writes and reports exactly what
 * it does with 1: write and progress functions are called on the calling
 * thread only, and the workers' memory is bounded (tens of megabytes).
 * Decoding ahead happens only for archives opened from a path, a regular
 * file's descriptor or memory; never for functions or a pipe, nor for
 * oxv_archive_read. OXV_MISUSE for a null handle, a negative count or a call
 * from one of the handle's own callbacks. It takes effect at the next
 * decode. */
OXV_NODISCARD OXV_API oxv_error oxv_archive_set_threads(oxv_archive* archive, int threads);

/* --- Extraction directories ---------------------------------------------- */

/* Opens the directory at path (the path itself may pass through symbolic
 * links the caller chose). Every output name is then taken relative to it: no
 * output ever lands outside it, no symbolic link below it is followed, and
 * nothing that exists is replaced. On failure (OXV_CANNOT_OPEN when path is
 * not an openable directory, OXV_OUT_OF_MEMORY, OXV_MISUSE) *directory is
 * null. */
OXV_NODISCARD OXV_API oxv_error oxv_directory_open(const char* path, oxv_directory** directory);

/* Frees the handle. Null is allowed. */
OXV_API void oxv_directory_close(oxv_directory* directory);

/* Whether extraction makes the missing directories of a name (mode 0777 less
 * the umask), one at a time, never through a symbolic link. Off (0) by
 * default: a missing directory is OXV_CANNOT_OPEN. */
OXV_API void oxv_directory_create_missing(oxv_directory* directory, int create);

/* Whether an output name may be written below the directory: OXV_UNSAFE_PATH
 * when it is empty, absolute, has a ".." component, or passes through a
 * directory that exists below this one as a symbolic link; OXV_OUTPUT_EXISTS
 * when anything exists under the name (a dangling link too); else OXV_OK. */
OXV_NODISCARD OXV_API oxv_error oxv_directory_check(const oxv_directory* directory, const char* name);

#ifdef __cplusplus
}
#endif

#endif /* OXV_OXV_H */
