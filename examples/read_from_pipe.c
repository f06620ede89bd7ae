/* Reads an archive from standard input, a pipe as well as a file, through
 * liboxv's C interface, and pulls each entry's bytes with the pull reader:
 * prints each entry's stored name, the number of bytes it decodes to and its
 * verdict (OK when its CRC-32 matched). A pipe is read forward only: the
 * archive's bytes arrive once, in order.
 *
 * Usage: read_from_pipe < ARCHIVE    or    cat ARCHIVE | read_from_pipe
 * Build: cc read_from_pipe.c $(pkg-config --cflags --libs oxv)
 */
#include <stdio.h>
#include <string.h>

#include <oxv/oxv.h>

/* The library's messages are printf formats taking the archive's name or an
 * entry's number. */
static void print_verdict(oxv_error code, int number) {
    const char* format = oxv_error_message(code);
    if (strstr(format, "%s") != NULL) {
        printf(format, "standard input");
    } else {
        printf(format, number);
    }
    putchar('\n');
}

/* Pulls the current entry's bytes to their end; returns the verdict and sets
 * *size to how many bytes came out. */
static oxv_error pull_entry(oxv_archive* archive, unsigned long* size) {
    unsigned char buffer[4096];
    size_t got;
    oxv_error verdict;
    *size = 0;
    while ((verdict = oxv_archive_read(archive, buffer, sizeof buffer, &got)) == OXV_OK && got > 0) {
        *size += (unsigned long)got;
    }
    return verdict;
}

int main(void) {
    oxv_archive* archive;
    oxv_error code;
    int found;
    int number = 0;
    int failures = 0;

    /* The archive is read from the descriptor's current offset on. */
    code = oxv_archive_open_descriptor(0, &archive);
    if (code != OXV_OK) {
        print_verdict(code, 0);
        return 1;
    }
    while ((code = oxv_archive_next(archive, &found)) == OXV_OK && found) {
        const oxv_header* entry = oxv_archive_entry(archive);
        unsigned long size;
        const oxv_error verdict = pull_entry(archive, &size);
        printf("%-20s %6lu bytes: ", entry->stored_name, size);
        print_verdict(verdict, ++number);
        failures += verdict != OXV_OK;
    }
    /* The walk ends at the end marker, or early at an error in the archive. */
    if (code != OXV_OK) {
        print_verdict(code, number);
        ++failures;
    }
    oxv_archive_close(archive);
    return failures == 0 ? 0 : 1;
}
