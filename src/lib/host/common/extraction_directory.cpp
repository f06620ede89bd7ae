// The extraction directory's life, the same on every host: it holds a
// descriptor on the directory, which the host's part opens.
#include <utility>

#include "host_files.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

extraction_directory::~extraction_directory() {
    if (descriptor_ >= 0) detail::close_descriptor(descriptor_);
}

extraction_directory::extraction_directory(extraction_directory&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      create_directories_(other.create_directories_),
      note_(other.note_) {}

extraction_directory& extraction_directory::operator=(extraction_directory&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    create_directories_ = other.create_directories_;
    note_ = other.note_;
    return *this;
}

}  // namespace oxv
