/*
 * On Windows, main's arguments are replaced by the wide command line converted to UTF-8, and a
 * stream is set to binary mode; elsewhere both calls leave everything as it is.
 */
#include "host_text.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

void take_utf8_arguments(int& argc, char**& argv) {
    // These are static so that the strings, and the pointers handed back through argv, stay valid
    // after the call returns.
    static std::vector<std::string> texts;
    static std::vector<char*> arguments;
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // With -1 as the length the size counts the terminating null, so the string holds one byte
        // fewer: "ab" gives 3, and a string of 2.
        std::string text(std::size_t(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        texts.push_back(std::move(text));
    }
    LocalFree(wide);
    // If the wide command line could not be read or was empty, argc and argv stay as main received
    // them.
    if (texts.empty()) return;
    for (std::string& text : texts) arguments.push_back(text.data());
    arguments.push_back(nullptr);
    argc = int(texts.size());
    argv = arguments.data();
}

void write_bytes_as_they_are(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
#else
void take_utf8_arguments(int&, char**&) {}

void write_bytes_as_they_are(std::FILE*) {}
#endif
