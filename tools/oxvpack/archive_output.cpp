/*
 * Writes the archive through a descriptor each subclass supplies, keeps the reason for the first
 * failure, and tells which file identities are the archive's own, so that a file the archive is
 * written to is not packed into it.
 */
#include <cerrno>
#include <cstring>

#include "archive_file.hpp"
#include "pack_host.hpp"

bool archive_output::fail(const char* reason) {
    // Only the first reason is kept, so problem() names the earliest failure; returning false lets
    // callers write `call() || fail(...)`.
    if (problem_.empty()) problem_ = reason;
    return false;
}

bool archive_output::write(std::span<const std::uint8_t> bytes) {
    return write_all(descriptor(), bytes) || fail(std::strerror(errno));
}

bool archive_file::is_output(const oxv::file_identity& file) const {
    return file == identity_ || (replaces_file_ && file == replaced_);
}

standard_output_archive::standard_output_archive() {
    if (is_terminal(standard_output)) {
        fail("standard output is a terminal: redirect it to a file or a pipe");
        return;
    }
    file_status status;
    if (!status_of(standard_output, status)) {
        fail(std::strerror(errno));
        return;
    }
    regular_file_ = status.regular;
    identity_ = status.identity;
}

int standard_output_archive::descriptor() const { return standard_output; }

bool standard_output_archive::is_output(const oxv::file_identity& file) const {
    return regular_file_ && file == identity_;
}
