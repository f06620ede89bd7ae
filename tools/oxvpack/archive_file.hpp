// The archive being written. A file is created unnamed in the target
// directory (or, where the file system holds no unnamed files, under a hidden
// name there) and takes its name only when complete. Without `replace` the
// final step fails rather than replaces a name that exists, even one that
// appeared meanwhile; with it the old file is replaced in one step.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "oxv/oxv.hpp"
#include "pending_file.hpp"  // the host's

// Where the archive goes: a file that takes its name when complete, or
// standard output.
class archive_output {
public:
    virtual ~archive_output() = default;

    virtual bool create() = 0;
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes the archive and, for a file, gives it its name.
    virtual bool publish() = 0;

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Whether the file is the archive or the file it replaces, so that it is
    // not packed into itself.
    virtual bool is_output(const oxv::file_identity& file) const = 0;

protected:
    virtual int descriptor() const = 0;
    bool fail(const char* reason);

private:
    std::string problem_;
};

class archive_file final : public archive_output {
public:
    // Opens the target directory and checks the name; failed() tells whether
    // that worked, and problem() why not. A hidden name the file is written
    // under is noted in note, when given.
    archive_file(const std::string& path, bool replace, oxv::hidden_file_note* note);
    ~archive_file() override;  // removes the file unless published
    archive_file(const archive_file&) = delete;
    archive_file& operator=(const archive_file&) = delete;

    bool create() override;
    bool publish() override;
    bool is_output(const oxv::file_identity& file) const override;

private:
    int descriptor() const override { return file_.descriptor(); }

    std::string leaf_;
    bool replace_ = false;
    int directory_ = -1;
    oxv::detail::pending_file file_;  // in directory_, so discarded before that is closed
    oxv::file_identity identity_;
    bool replaces_file_ = false;
    oxv::file_identity replaced_;
};

// The archive written to standard output as it is made, for a pipe or a
// redirection; never to a terminal. What a failure leaves there stays.
class standard_output_archive final : public archive_output {
public:
    standard_output_archive();

    bool create() override { return !failed(); }
    bool publish() override { return true; }
    bool is_output(const oxv::file_identity& file) const override;

private:
    int descriptor() const override;

    bool regular_file_ = false;  // standard output redirected to a file: its identity
    oxv::file_identity identity_;
};
