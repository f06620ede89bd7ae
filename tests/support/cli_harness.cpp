/*
 * Runs the program as a child process for the command-line tests and keeps scratch directories for
 * them. run_program forks; the child points standard output at a pipe, a pseudo-terminal,
 * /dev/full or nothing, and standard error at a pipe. exec_command then sets the directory,
 * limits, umask, input, locale and environment before execv. The parent reads both outputs to end
 * of file before reaping the child. start_program and stop_while_writing_below let a test freeze a
 * program at the moment it holds a file open below a directory.
 */
#include "support/cli_harness.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxvex-test-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the directory, so a constructed object always
    // owns an existing directory.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratch_directory::~scratch_directory() {
    // Errors are collected rather than thrown, because a destructor must not throw; whatever
    // cannot be removed stays behind.
    std::error_code ignored;
    // Read-only files and directories must become writable before removal.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        // Links are skipped so that permissions never follow one to a target outside the scratch
        // directory.
        if (!entry.is_symlink()) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path, ignored);
}

const char* oxvex_binary() {
    const char* binary = std::getenv("OXVEX_BINARY");
    // Without OXVEX_BINARY, every run throws before any fork.
    if (binary == nullptr) throw std::runtime_error("OXVEX_BINARY is not set");
    return binary;
}

namespace {

constexpr uid_t nobody = 65534;

// Where the child's standard output goes: a pipe, or a pseudo-terminal.
struct output_channel {
    int read_end = -1;
    int write_end = -1;
};

output_channel open_pipe() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    return {ends[0], ends[1]};
}

output_channel open_terminal() {
    // The master is the parent's read end and the slave becomes the child's standard output.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("no pseudo-terminal");
    termios settings;
    tcgetattr(slave, &settings);
    // Raw mode turns off terminal processing such as newline translation, so the bytes read match
    // what the program wrote.
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    return {master, slave};
}

// Makes standard input a pipe that a process of its own fills with the bytes
// and closes, so that the program reads them as from "cat file |".
void pipe_standard_input(const std::vector<std::uint8_t>& bytes) {
    int ends[2];
    // This runs in the forked child, so failures exit with 127 instead of throwing into the test
    // framework's copy.
    if (pipe(ends) != 0) _exit(127);
    if (fork() == 0) {
        // Holding none of the program's outputs, it never keeps the test
        // waiting; a program that stops reading ends it by SIGPIPE.
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        std::signal(SIGPIPE, SIG_DFL);
        close(ends[0]);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = write(ends[1], bytes.data() + written, bytes.size() - written);
            // A failed write or a gone reader ends the loop; nothing here waits for this writer.
            if (put <= 0) break;
            written += std::size_t(put);
        }
        _exit(0);
    }
    // The program's process must drop its write end, or its input would never reach end of file.
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
}

[[noreturn]] void exec_command(const std::string& directory, const std::vector<std::string>& arguments,
                             const run_options& options) {
    // Any failure before execv exits with 127, which the test sees as the run's status.
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (options.file_size_limit != 0) {
        // Setting both soft and hard limits makes writes past the size raise SIGXFSZ, or fail with
        // EFBIG where the signal is ignored.
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // A negative mask keeps the inherited umask.
    if (options.file_mode_mask >= 0) umask(mode_t(options.file_mode_mask));
    if (options.piped_input) pipe_standard_input(*options.piped_input);
    setenv("LC_ALL", options.locale.c_str(), 1);
    // Clearing the variable when none is given keeps a value from the test's own environment away
    // from the program.
    if (options.default_options) {
        setenv("OXVEX_OPTS", options.default_options->c_str(), 1);
    } else {
        unsetenv("OXVEX_OPTS");
    }
    // The ids change only when running as root. The group goes first because after setuid the
    // process may no longer change it.
    if (options.unprivileged && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(127);
    std::vector<char*> argv;
    // The strings outlive execv; argv[0] is both the path run and the program's own name.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Points the child's standard output where the options say.
void direct_standard_output(const run_options& options, const output_channel& channel) {
    switch (options.standard_output) {
        case run_options::output::full_device: {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, STDOUT_FILENO);
            close(full);
            break;
        }
        // Descriptor 1 is left free, so the program's first open may receive it.
        case run_options::output::closed: close(STDOUT_FILENO); break;
        default: dup2(channel.write_end, STDOUT_FILENO); break;
    }
    // The child closes both channel ends whatever the choice, so the parent's reads end once the
    // program is gone.
    close(channel.read_end);
    close(channel.write_end);
}

// Everything until the other side is gone; a terminal's master side reports
// EIO then.
std::string read_all(int descriptor) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) != 0;) {
        // EINTR retries. Any other error ends the read like end of file, including a master's EIO.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, std::size_t(got));
    }
    close(descriptor);
    return text;
}

}  // namespace

namespace {

// Runs the program of command[0] with the rest as its arguments.
cli_result run_program(const std::string& directory, const std::vector<std::string>& command,
                       const run_options& options) {
    // Channels open before fork so both processes share them, and each closes the side it does not
    // use.
    const output_channel channel =
        options.standard_output == run_options::output::terminal ? open_terminal() : open_pipe();
    const output_channel errors = open_pipe();
    const pid_t child = fork();
    if (child == 0) {
        direct_standard_output(options, channel);
        dup2(errors.write_end, STDERR_FILENO);
        close(errors.read_end);
        close(errors.write_end);
        exec_command(directory, command, options);
    }
    // The parent drops its write ends, or read_all would never see end of file.
    close(channel.write_end);
    close(errors.write_end);
    cli_result result;
    // The program writes little to standard error, so reading it second
    // cannot block the child.
    result.output = read_all(channel.read_end);
    result.errors = read_all(errors.read_end);
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a child ended by a signal, such as SIGXFSZ past the file size limit.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

cli_result run_oxvex(const std::string& directory, const std::vector<std::string>& arguments,
                     const run_options& options) {
    std::vector<std::string> command{oxvex_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(directory, command, options);
}

cli_result run_shell(const std::string& directory, const std::string& script) {
    // After sh -c the argument following the script becomes $0, so the script names the program as
    // $0.
    return run_program(directory, {"/bin/sh", "-c", script, oxvex_binary()}, {});
}

pid_t start_program(const std::string& directory, const std::string& binary,
                    const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    // The parent gets the pid back without waiting and must reap the child itself.
    if (child != 0) return child;
    // Ignored dispositions survive execv, so these are reset for the signals to reach the program.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(127);
    unsetenv("OXVEX_OPTS");
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

namespace {

bool has_file_open_below(pid_t process, const std::string& directory) {
    std::error_code error;
    for (const auto& open_file : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        std::error_code unreadable;
        // Each fd entry links to an open file's path, and an unreadable one reads as empty. The
        // trailing '/' keeps "dir2" from matching "dir".
        if (std::filesystem::read_symlink(open_file.path(), unreadable).string().starts_with(directory + "/")) return true;
    }
    return false;
}

// Whether the process is still there, stopped; false when it ended (reaped).
bool stopped(pid_t process) {
    kill(process, SIGSTOP);
    int status = 0;
    // WUNTRACED returns on the stop; a process that already ended is reaped here and reports an
    // exit instead.
    waitpid(process, &status, WUNTRACED);
    return WIFSTOPPED(status);
}

}  // namespace

bool stop_while_writing_below(pid_t process, const std::string& directory) {
    // The path is made canonical because the /proc links show resolved paths.
    const std::string canonical = std::filesystem::canonical(directory).string();
    // Polls every 100 microseconds until the process ends. After stopping it, the check repeats,
    // since the file may have closed meanwhile. A true result leaves the process stopped for the
    // caller.
    for (int status = 0; waitpid(process, &status, WNOHANG) != process; usleep(100)) {
        if (!has_file_open_below(process, canonical)) continue;
        if (!stopped(process)) return false;
        if (has_file_open_below(process, canonical)) return true;
        kill(process, SIGCONT);
    }
    return false;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    // Nothing reports failure; a path that cannot be opened is simply not written.
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string spinner_frames(int first_position, int count) {
    static constexpr char characters[] = "|/-\\";
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += '(';
        frames += characters[(first_position + i) % 4];
        // Each frame is '(', the character, ')' and three backspaces back to the start, e.g.
        // spinner_frames(1, 2) gives "(/)\b\b\b(-)\b\b\b".
        frames += ")\b\b\b";
    }
    return frames;
}
