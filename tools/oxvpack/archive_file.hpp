// The archive file being written: it is created unnamed in the target
// directory (or, where the file system holds no unnamed files, under a hidden
// name there) and takes its name only when complete. Without `replace` the
// final step fails rather than replaces a name that exists, even one that
// appeared meanwhile; with it the old file is replaced in one step.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "extract/pending_file.hpp"

class archive_file {
public:
    // Opens the target directory and checks the name; failed() tells whether
    // that worked, and problem() why not. A hidden name the file is written
    // under is noted in note, when given.
    archive_file(const std::string& path, bool replace, oxv::hidden_file_note* note);
    ~archive_file();  // removes the file unless published
    archive_file(const archive_file&) = delete;
    archive_file& operator=(const archive_file&) = delete;

    bool create();
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes the file to disk and gives it its name.
    bool publish();

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Whether the file described by a stat result is the archive or the file
    // it replaces, so that it is not packed into itself.
    bool is_output(dev_t device, ino_t inode) const;

private:
    bool fail(const char* reason);

    std::string leaf_;
    bool replace_ = false;
    int directory_ = -1;
    oxv::detail::pending_file file_;  // in directory_, so discarded before that is closed
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool replaces_file_ = false;
    dev_t replaced_device_ = 0;
    ino_t replaced_inode_ = 0;
    std::string problem_;
};
