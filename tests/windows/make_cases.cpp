// Writes the archives that tests/windows/compare_with_native.sh runs the
// Windows program over beside the native one, into the directory named:
//   cases/*.oxv     archives of every method, text entries, names in code
//                   page 437 and UTF-8, nested directories, an empty entry
//   mutants/*.oxv   copies of them with bytes changed at seeded places
//   hostile/*.oxv   one entry each, under a name no extraction may follow
//                   outside its directory, or that Windows reads otherwise
// The same seed gives the same bytes on every run.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/api_fixtures.hpp"
#include "archive_writer.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

bytes archive_of(const std::vector<entry_spec>& entries) {
    archive_spec archive;
    archive.main_header.name = "CASE.OXV";
    archive.entries = entries;
    return build_archive(archive);
}

std::vector<std::pair<std::string, bytes>> cases() {
    std::vector<std::pair<std::string, bytes>> made;
    made.emplace_back("mixed", mixed_archive(1));
    made.emplace_back("large", mixed_archive(2, 400000));
    entry_spec text = api_entry("README.TXT", 1, {'l', 'i', 'n', 'e', '\r', '\n', 0xE9, '\n'});
    text.file_type = 1;
    made.emplace_back("names", archive_of({api_entry("dir\\sub\\caf\x82.bin", 2, varied_data(3000, 4)),
                                             api_entry("utf8\\na\xc3\xafve.bin", 0, varied_data(100, 5)), text,
                                             api_entry("empty", 0, {}),
                                             api_entry("Upper\\lower.BIN", 4, varied_data(20000, 6))}));
    return made;
}

// A few bytes changed at places spread over the archive, each mutant its own.
bytes mutated(bytes data, std::uint32_t seed) {
    for (int change = 0; change < 3; ++change) {
        seed = seed * 1103515245u + 12345u;
        data[(seed >> 8) % data.size()] ^= std::uint8_t(1u << (seed >> 28) % 8);
    }
    return data;
}

const char* const hostile_names[] = {
    "..\\outside.txt", "a\\..\\..\\outside.txt", "\\abs.txt", "C:\\drive.txt", "C:..\\outside.txt",
    "CON", "nul.txt", "dir\\AUX.log", "COM1", "lpt9.txt", "trailing.", "trailing ", "stream:hidden",
    "file.txt:$DATA", "link\\through.txt", "tab\tname", "a|b", "a*b",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path out = argv[1];
    for (const char* folder : {"cases", "mutants", "hostile"}) fs::create_directories(out / folder);
    std::uint32_t seed = 1;
    for (const auto& [name, data] : cases()) {
        write(out / "cases" / (name + ".oxv"), data);
        for (int mutant = 0; mutant < 8; ++mutant) {
            write(out / "mutants" / (name + "-" + std::to_string(mutant) + ".oxv"), mutated(data, seed++));
        }
    }
    int number = 0;
    for (const char* name : hostile_names) {
        write(out / "hostile" / ("h" + std::to_string(number++) + ".oxv"), archive_of({api_entry(name, 0, {'x'})}));
    }
    std::ofstream names(out / "hostile" / "names.txt", std::ios::binary);
    for (const char* name : hostile_names) names << name << '\n';
    return 0;
}
