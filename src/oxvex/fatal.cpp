#include "fatal.hpp"

#include <string>

std::string library_message(oxv::error code, std::string_view name, int number) {
    std::string text = oxv::message(code);
    if (const std::size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, name);
    } else if (const std::size_t at_number = text.find("%d"); at_number != std::string::npos) {
        text.replace(at_number, 2, std::to_string(number));
    }
    return text;
}

int fatal(std::FILE* out, std::string_view message) {
    std::fputc('\n', out);
    std::fwrite(message.data(), 1, message.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    return fatal_status;
}
