/* Lists an archive's entries through liboxv's C interface and tests each one,
 * or, given a directory, extracts each one below it under its stored path.
 * With -s it reads a damaged archive in salvage mode, and tells each stretch
 * of bytes passed over.
 *
 * Usage: list_and_extract [-s] ARCHIVE [DIRECTORY]
 * Build: cc list_and_extract.c $(pkg-config --cflags --libs oxv)
 */
#include <stdio.h>
#include <string.h>

#include <oxv/oxv.h>

/* The library's message, then what the error is about: the file's name, or
 * the entry's version, method or file type. */
static void print_error(oxv_error code, const char* name, const oxv_header* entry) {
    const char* message = oxv_error_message(code);
    switch (code) {
        case OXV_CANNOT_OPEN:
        case OXV_NOT_AN_ARCHIVE: printf("%s: %s\n", message, name); break;
        case OXV_UNSUPPORTED_VERSION: printf("%s: %u\n", message, (unsigned)entry->needed_version); break;
        case OXV_UNSUPPORTED_METHOD: printf("%s: %u\n", message, (unsigned)entry->method); break;
        case OXV_UNSUPPORTED_FILE_TYPE: printf("%s: %u\n", message, (unsigned)entry->file_type); break;
        default: puts(message);
    }
}

/* A stretch of bytes that salvage mode passed over, and why: 1 when it is
 * damage, 0 when a further archive starts behind it. */
static int print_region(const oxv_archive* archive) {
    oxv_damage region;
    if (oxv_archive_damage(archive, &region) != OXV_OK) return 1;
    if (region.reason == OXV_FURTHER_ARCHIVE) {
        printf("Further archive at offset %lld\n", (long long)(region.offset + region.length));
        return 0;
    }
    printf("%lld bytes skipped at offset %lld: %s\n", (long long)region.length, (long long)region.offset,
           oxv_error_message(region.reason));
    return 1;
}

int main(int argc, char** argv) {
    oxv_archive* archive;
    oxv_directory* directory = NULL;
    oxv_error code;
    int found;
    int failures = 0;
    const int salvage = argc > 1 && strcmp(argv[1], "-s") == 0;
    const char* archive_name;

    argv += salvage;
    argc -= salvage;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s [-s] ARCHIVE [DIRECTORY]\n", argv[0]);
        return 2;
    }
    archive_name = argv[1];
    code = salvage ? oxv_archive_open_salvaging(archive_name, 0, &archive) : oxv_archive_open(archive_name, &archive);
    if (code == OXV_OK && argc == 3) code = oxv_directory_open(argv[2], &directory);
    if (code != OXV_OK) {
        print_error(code, argv[argc - 1], NULL);
        oxv_archive_close(archive);
        return 1;
    }
    if (directory != NULL) oxv_directory_create_missing(directory, 1);

    /* Each step is an entry or, in salvage mode, a region passed over. An
     * entry's error that ends the walk comes back from the next step. */
    while ((code = oxv_archive_next(archive, &found)) == OXV_OK || code == OXV_SKIPPED_DAMAGE) {
        const oxv_header* entry;
        oxv_crc_check check;
        if (code == OXV_SKIPPED_DAMAGE) {
            failures += print_region(archive);
            continue;
        }
        if (!found) break;
        entry = oxv_archive_entry(archive);
        printf("%-20s %6lu bytes, method %u, CRC %08lX: ", entry->stored_name, (unsigned long)entry->original_size,
               (unsigned)entry->method, (unsigned long)entry->file_crc);
        code = directory != NULL ? oxv_archive_extract_file(archive, directory, OXV_NAME_STORED_PATH, &check)
                                 : oxv_archive_test(archive, &check);
        print_error(code, entry->stored_name, entry);
        failures += code != OXV_OK;
    }
    if (code != OXV_OK) {
        print_error(code, archive_name, NULL);
        ++failures;
    }
    oxv_directory_close(directory);
    oxv_archive_close(archive);
    return failures == 0 ? 0 : 1;
}
