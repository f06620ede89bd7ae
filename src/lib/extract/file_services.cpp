// Every output lies below the extraction directory: names lose their drive
// prefix and leading separators, ".." is refused, and files are reached by
// walking the directories one at a time without following symbolic links, so
// a link planted in the tree, even between the checks and the creation, can
// never carry a file elsewhere or replace anything.
#include "extract/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

namespace oxv::detail {

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct parent_directory {
    int descriptor = -1;  // the extraction directory's when the name has no directory part
    std::string leaf;     // the last component of the name
};

void close_parent(const parent_directory& parent, int directory) {
    if (parent.descriptor >= 0 && parent.descriptor != directory) close(parent.descriptor);
}

// Opens the directory holding the name's last component, component by
// component, refusing to pass through a symbolic link.
parent_directory open_parent_directory(int directory, const std::string& name) {
    parent_directory parent{directory, {}};
    std::size_t start = 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const std::string component = name.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) continue;
        const int next = openat(parent.descriptor, component.c_str(), directory_flags);
        close_parent(parent, directory);
        parent.descriptor = next;
        if (next < 0) return parent;
    }
    parent.leaf = name.substr(start);
    return parent;
}

int open_beneath(int directory, const std::string& name, int flags, mode_t mode) {
    const parent_directory parent = open_parent_directory(directory, name);
    if (parent.descriptor == -1) return -1;
    const int file = openat(parent.descriptor, parent.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    close_parent(parent, directory);
    return file;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The stamp as a local time, or false when a field is out of range.
bool stamp_to_time(dos_stamp stamp, std::time_t& result) {
    std::tm fields{};
    fields.tm_year = int(stamp >> 25) + 80;
    fields.tm_mon = int((stamp >> 21) & 0x0F) - 1;
    fields.tm_mday = int((stamp >> 16) & 0x1F);
    fields.tm_hour = int((stamp >> 11) & 0x1F);
    fields.tm_min = int((stamp >> 5) & 0x3F);
    fields.tm_sec = int(stamp & 0x1F) * 2;
    fields.tm_isdst = -1;
    const int year = fields.tm_year + 1900;
    if (fields.tm_mon < 0 || fields.tm_mon > 11 || fields.tm_mday < 1 ||
        fields.tm_mday > days_in_month(year, fields.tm_mon + 1) || fields.tm_hour > 23 || fields.tm_min > 59 ||
        fields.tm_sec > 58) {
        return false;
    }
    result = std::mktime(&fields);
    return result != std::time_t(-1);
}

int set_file_time(int file, dos_stamp stamp) {
    std::time_t time;
    if (!stamp_to_time(stamp, time)) return -1;
    const timespec times[2] = {{time, 0}, {time, 0}};
    return futimens(file, times);
}

int remove_write_permission(int file) {
    struct stat info;
    if (fstat(file, &info) != 0) return -1;
    return fchmod(file, info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
}

}  // namespace

std::string host_output_name(std::string_view stored) {
    std::string name(stored);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name.erase(0, 2);
    name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
    return name;
}

bool is_safe_output_name(int directory, const std::string& name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component == "..") return false;
        if (slash == std::string::npos) return true;
        struct stat info;
        if (fstatat(directory, name.substr(0, slash).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            return false;
        }
        start = slash + 1;
    }
}

bool path_exists(int directory, const std::string& name) {
    struct stat info;
    return fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int create_output_file(int directory, const std::string& name) {
    return open_beneath(directory, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

int restore_file_metadata(int directory, const std::string& name, dos_stamp stamp, std::uint16_t mode,
                          std::uint8_t host) {
    const int file = open_beneath(directory, name, O_RDWR, 0);
    if (file < 0) return -1;
    int result = set_file_time(file, stamp);
    if (host == native_host && (mode & attribute_read_only) && remove_write_permission(file) != 0) result = -1;
    close(file);
    return result;
}

}  // namespace oxv::detail
