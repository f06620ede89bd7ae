// Reads every entry of an archive through the library, for the pull
// benchmark: `push` tests each entry (decoded into the CRC only), `pull`
// reads each through archive::read into a buffer of 64 KiB. Both check the
// CRC; the exit status is 1 when any entry failed.
//   pull_read push|pull ARCHIVE
#include <cstdio>
#include <cstring>
#include <vector>

#include "oxv/oxv.hpp"

namespace {

oxv::error pull_entry(oxv::archive& archive, std::vector<unsigned char>& buffer) {
    std::size_t got = 0;
    oxv::error result;
    while ((result = archive.read(buffer.data(), buffer.size(), got)) == oxv::error::none && got > 0) {
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "push") != 0 && std::strcmp(argv[1], "pull") != 0)) {
        std::fprintf(stderr, "usage: pull_read push|pull ARCHIVE\n");
        return 2;
    }
    const bool pull = std::strcmp(argv[1], "pull") == 0;
    oxv::archive archive;
    // One thread, so that both paths decode every entry on the walk.
    if (archive.set_threads(1) != oxv::error::none || archive.open(argv[2]) != oxv::error::none) return 1;
    std::vector<unsigned char> buffer(65536);
    int failed = 0;
    for (bool found; archive.next_entry(found) == oxv::error::none && found;) {
        oxv::crc_check check;
        failed += (pull ? pull_entry(archive, buffer) : archive.test(check)) != oxv::error::none;
    }
    return failed > 0 ? 1 : 0;
}
