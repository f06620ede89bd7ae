// Replays fuzz inputs without libFuzzer: every file named, and every file in
// every directory named, is run once through the target. Lets the ordinary
// test suite run the committed corpora under any compiler. Files whose names
// begin with '.' (a directory's .gitkeep) are no inputs. A run that finds no
// input at all fails, so that a mistyped or emptied corpus cannot pass.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay_file(const std::filesystem::path& path) {
    if (path.filename().string().starts_with('.')) return 0;
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) replayed += replay_file(entry.path());
            }
        } else if (std::filesystem::exists(path)) {
            replayed += replay_file(path);
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
