// How both programs meet the host's conventions for text: the command line
// in UTF-8, and standard streams that carry the bytes written.
#pragma once

#include <cstdio>

// On Windows the arguments main receives are in the ANSI code page, which
// cannot hold every name: argc and argv then become the command line read
// through the wide API, in UTF-8, whose strings live as long as the process.
// Elsewhere the arguments are the bytes given, and stay.
void take_utf8_arguments(int& argc, char**& argv);

// The bytes written reach the stream as they are: on Windows no LF becomes
// CR LF; POSIX streams carry bytes as they are.
void write_bytes_as_they_are(std::FILE* stream);
