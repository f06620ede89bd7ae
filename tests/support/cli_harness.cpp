#include "support/cli_harness.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxvex-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    // Read-only files and directories must become writable before removal.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        if (!entry.is_symlink()) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path, ignored);
}

cli_result run_oxvex(const std::string& directory, const std::vector<std::string>& arguments,
                     std::uint64_t file_size_limit) {
    const char* binary = std::getenv("OXVEX_BINARY");
    if (binary == nullptr) throw std::runtime_error("OXVEX_BINARY is not set");
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (file_size_limit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    cli_result result;
    char buffer[65536];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) continue;
        result.output.append(buffer, std::size_t(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string spinner_frames(int first_position, int count) {
    static constexpr char characters[] = "|/-\\";
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += '(';
        frames += characters[(first_position + i) % 4];
        frames += ")\b\b\b";
    }
    return frames;
}
