# A build for another processor of Linux with Debian's cross compiler for the
# GNU triple oxv_cross_triple (aarch64-linux-gnu, s390x-linux-gnu...), its
# programs run on this machine by qemu-user with the target's C library
# (qemu-<processor> -L /usr/<triple>): ctest runs the tests that way.
# Included by the toolchain file of each processor, which sets the triple.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${oxv_cross_triple}")
set(CMAKE_C_COMPILER ${oxv_cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${oxv_cross_triple}-g++)

# Libraries, headers and packages come from the target's root alone; the
# build machine's (libgtest's x86 archives among them) are never linked in.
set(CMAKE_FIND_ROOT_PATH /usr/${oxv_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${oxv_cross_triple})
