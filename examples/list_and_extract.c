/* Lists an archive's entries through liboxv's C interface and tests each one,
 * or, given a directory, extracts each one below it under its stored path.
 *
 * Usage: list_and_extract ARCHIVE [DIRECTORY]
 * Build: cc list_and_extract.c $(pkg-config --cflags --libs oxv)
 */
#include <stdio.h>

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

int main(int argc, char** argv) {
    oxv_archive* archive;
    oxv_directory* directory = NULL;
    oxv_error code;
    int found;
    int failures = 0;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s ARCHIVE [DIRECTORY]\n", argv[0]);
        return 2;
    }
    code = oxv_archive_open(argv[1], &archive);
    if (code == OXV_OK && argc == 3) code = oxv_directory_open(argv[2], &directory);
    if (code != OXV_OK) {
        print_error(code, argv[argc - 1], NULL);
        oxv_archive_close(archive);
        return 1;
    }
    if (directory != NULL) oxv_directory_create_missing(directory, 1);

    while ((code = oxv_archive_next(archive, &found)) == OXV_OK && found) {
        const oxv_header* entry = oxv_archive_entry(archive);
        oxv_crc_check check;
        printf("%-20s %6lu bytes, method %u, CRC %08lX: ", entry->stored_name, (unsigned long)entry->original_size,
               (unsigned)entry->method, (unsigned long)entry->file_crc);
        code = directory != NULL ? oxv_archive_extract_file(archive, directory, OXV_NAME_STORED_PATH, &check)
                                 : oxv_archive_test(archive, &check);
        print_error(code, entry->stored_name, entry);
        failures += code != OXV_OK;
    }
    if (code != OXV_OK) {
        print_error(code, argv[1], NULL);
        ++failures;
    }
    oxv_directory_close(directory);
    oxv_archive_close(archive);
    return failures == 0 ? 0 : 1;
}
