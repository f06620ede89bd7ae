// Output names as text: what extraction makes of a stored name, which names
// it refuses, and the plain path below the directory that the walk of an
// accepted name reaches. These rules need no file system, so that the decode
// core has them for callers that write entries elsewhere (a ZIP file).
#include "api/output_names.hpp"

#include <cctype>

#include "oxv/oxv.hpp"

namespace oxv {

namespace detail {

namespace {

// Calls visit(component) for each '/'-separated component of the name,
// empty ones included.
template <typename visitor>
void for_each_component(std::string_view name, visitor&& visit) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        visit(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return;
        start = slash + 1;
    }
}

// ASCII case folding, whatever the C library's locale.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

// The device names Windows opens whatever the directory, and whatever
// extension follows them ("nul.txt" is the null device too).
bool reserved_device_name(std::string_view component) {
    static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL"};
    static constexpr std::string_view numbered[] = {"COM", "LPT"};
    std::string_view base = component.substr(0, component.find('.'));
    // Windows drops spaces before the extension too: "CON .txt" is CON.
    base = base.substr(0, base.find_last_not_of(' ') + 1);
    for (const std::string_view device : devices) {
        if (equal_ignoring_case(base, device)) return true;
    }
    for (const std::string_view prefix : numbered) {
        if (base.size() == 4 && equal_ignoring_case(base.substr(0, 3), prefix) && base[3] >= '1' && base[3] <= '9') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool unsafe_windows_component(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    for (const char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view(":\\<>\"|?*").find(c) != std::string_view::npos) {
            return true;
        }
    }
    return component.back() == '.' || component.back() == ' ' || reserved_device_name(component);
}

bool unsafe_windows_output_name(std::string_view name) {
    if (unsafe_output_name(name)) return true;
    bool unsafe = false;
    for_each_component(name, [&](std::string_view component) { unsafe = unsafe || unsafe_windows_component(component); });
    return unsafe;
}

std::string host_output_name(std::string_view stored) {
    std::string name = with_slashes(stored);
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name.erase(0, 2);
    name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
    return name;
}

bool unsafe_output_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return true;
    bool climbs = false;
    for_each_component(name, [&](std::string_view component) { climbs = climbs || component == ".."; });
    return climbs;
}

}  // namespace detail

std::string extraction_directory::output_name(const entry_header& header, name_form form) {
    return detail::host_output_name(form == name_form::bare ? header.bare_name() : header.stored_name);
}

std::string extraction_directory::output_name(const entry_header& header, name_form form, name_mode mode) {
    return detail::host_output_name(name_utf8(header, form, mode));
}

// The walk below the directory opens each directory of the name in turn,
// where an empty component or "." opens the one it stands in; the last
// component names the file, and one that is empty or "." names a directory,
// which exists.
error output_path(std::string_view name, std::string& path) {
    path.clear();
    if (detail::unsafe_output_name(name)) return error::unsafe_path;
    std::string_view last;
    detail::for_each_component(name, [&](std::string_view component) {
        last = component;
        if (component.empty() || component == ".") return;
        if (!path.empty()) path += '/';
        path.append(component);
    });
    if (last.empty() || last == ".") {
        path.clear();
        return error::output_exists;
    }
    return error::none;
}

}  // namespace oxv
