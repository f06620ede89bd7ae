# Fails unless every source of the decode core builds on the C++ standard
# library alone. Two checks, each proved on a probe first, so that a change of
# the compiler's output cannot make them pass on nothing:
# - the headers: each core source is preprocessed with its own compile command
#   (compile_commands.json) and -H, which prints the tree of included headers.
#   A header that a file of the project includes must be another file of the
#   project, a header of the C++ standard library, or a processor's intrinsics
#   header; the C headers of include/oxv may include the C standard library's.
#   What the standard library's headers include in turn is theirs to choose.
# - the calls: no core object may call a function of the POSIX interfaces
#   (open, pread, fcntl, ...), whichever header declared it.
#
# cmake -DCOMPILE_COMMANDS=... -DCORE_SOURCES=... -DCORE_OBJECTS=... -DSOURCE_DIR=...
#       -DGENERATED_INCLUDE=... -DNM=... -DWORK_DIR=... -P core_is_standard_cxx.cmake
# CORE_SOURCES and CORE_OBJECTS name files that list them one a line.
cmake_minimum_required(VERSION 3.20)

# Where the project's own headers lie.
set(PROJECT_DIRS "${SOURCE_DIR}/src" "${SOURCE_DIR}/include" "${GENERATED_INCLUDE}")

set(standard_cxx_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
    climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem format
    forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
    limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
    ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
    stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version)
# The processor's instructions, which the CRC and the decode loop ask for on
# x86-64, and the bit input in WebAssembly.
set(intrinsics_headers immintrin.h cpuid.h wasm_simd128.h)
set(standard_c_headers
    assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h setjmp.h
    signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h
    tgmath.h threads.h time.h uchar.h wchar.h wctype.h)
# Functions of the POSIX interfaces that the library's POSIX part calls, or
# that a reader might reach for.
set(posix_functions
    open open64 openat openat64 close read write pread pread64 pwrite pwrite64 lseek lseek64 fstat fstat64 stat
    stat64 fstatat fstatat64 fcntl fcntl64 dup dup2 dup3 mmap mmap64 munmap unlink unlinkat linkat renameat mkdirat
    fchmod fchmodat futimens utimensat isatty fdopen fileno fmemopen getpid sysconf sched_getaffinity
    pthread_setname_np pthread_sigmask sigprocmask clock_gettime)

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

function(is_project_file path result)
  set(inside FALSE)
  foreach(dir ${PROJECT_DIRS})
    string(FIND "${path}" "${dir}/" at)
    if(at EQUAL 0)
      set(inside TRUE)
    endif()
  endforeach()
  set(${result} ${inside} PARENT_SCOPE)
endfunction()

# Whether a file of the project (includer) may include header (a full path).
function(allowed includer header result)
  get_filename_component(name "${header}" NAME)
  get_filename_component(directory "${header}" DIRECTORY)
  get_filename_component(directory "${directory}" NAME)
  set(ok FALSE)
  if(includer MATCHES "\\.h$")
    # A C header: the C library's own, not one of a subdirectory (sys/...).
    if(name IN_LIST standard_c_headers AND directory STREQUAL "include")
      set(ok TRUE)
    endif()
  elseif(name IN_LIST standard_cxx_headers OR name IN_LIST intrinsics_headers)
    set(ok TRUE)
  endif()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# A compile command's arguments without what names its outputs: the object
# and the dependency file, which the build's own compile writes.
function(compiler_arguments command result)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(kept)
  set(skip_next FALSE)
  foreach(argument ${arguments})
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument MATCHES "^-(o|MF|MT|MQ)$")
      set(skip_next TRUE)
    elseif(NOT argument MATCHES "^-(c|MD|MMD)$")
      list(APPEND kept "${argument}")
    endif()
  endforeach()
  set(${result} "${kept}" PARENT_SCOPE)
endfunction()

# The headers outside the project that files of the project include, from a
# compile command, as "includer: header" lines.
function(foreign_includes command directory source result)
  compiler_arguments("${command}" preprocess)
  execute_process(COMMAND ${preprocess} -E -H -o /dev/null WORKING_DIRECTORY "${directory}"
                  RESULT_VARIABLE status ERROR_VARIABLE tree)
  if(NOT status EQUAL 0)
    fail("preprocessing ${source} failed:\n${tree}")
  endif()
  string(REPLACE "\n" ";" lines "${tree}")
  set(stack "${source}")
  set(found)
  foreach(line ${lines})
    if(NOT line MATCHES "^(\\.+) (.+)$")
      continue()
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" depth)
    set(header "${CMAKE_MATCH_2}")
    math(EXPR parent "${depth} - 1")
    list(SUBLIST stack 0 ${depth} stack)
    list(GET stack ${parent} includer)
    list(APPEND stack "${header}")
    # The compiled file itself is the project's wherever it lies.
    set(includer_ours TRUE)
    if(parent GREATER 0)
      is_project_file("${includer}" includer_ours)
    endif()
    is_project_file("${header}" header_ours)
    if(includer_ours AND NOT header_ours)
      allowed("${includer}" "${header}" ok)
      if(NOT ok)
        list(APPEND found "${includer}: ${header}")
      endif()
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# The POSIX functions an object calls.
function(posix_calls object result)
  execute_process(COMMAND "${NM}" -u "${object}" RESULT_VARIABLE status OUTPUT_VARIABLE symbols
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    fail("${NM} -u ${object} failed:\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(found)
  foreach(line ${lines})
    if(line MATCHES "U ([A-Za-z0-9_]+)(@.*)?$" AND CMAKE_MATCH_1 IN_LIST posix_functions)
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(STRINGS "${CORE_SOURCES}" core_sources)
file(STRINGS "${CORE_OBJECTS}" core_objects)
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON command_count LENGTH "${commands}")
math(EXPR last "${command_count} - 1")

set(checked 0)
set(problems)
set(probe_command)
foreach(index RANGE ${last})
  string(JSON source GET "${commands}" ${index} file)
  if(NOT source IN_LIST core_sources)
    continue()
  endif()
  string(JSON command GET "${commands}" ${index} command)
  string(JSON directory GET "${commands}" ${index} directory)
  foreign_includes("${command}" "${directory}" "${source}" found)
  foreach(include ${found})
    list(APPEND problems "${source} includes ${include}")
  endforeach()
  math(EXPR checked "${checked} + 1")
  set(probe_command "${command}")
  set(probe_directory "${directory}")
  set(probe_source "${source}")
endforeach()
list(LENGTH core_sources listed)
if(NOT checked EQUAL listed)
  fail("${listed} core sources, but compile commands for ${checked} of them in ${COMPILE_COMMANDS}")
endif()

# The probe: a source of the project's that includes <unistd.h> and calls
# pread, compiled as a core source is. Both checks must find it.
set(probe "${WORK_DIR}/posix_probe.cpp")
file(WRITE "${probe}" "#include <unistd.h>\n#include <vector>\nlong probe(int d, void* b) { return pread(d, b, 1, 0); }\n")
string(REPLACE "${probe_source}" "${probe}" probe_compile "${probe_command}")
foreign_includes("${probe_compile}" "${probe_directory}" "${probe}" found)
if(NOT found MATCHES "unistd\\.h")
  fail("the header check missed <unistd.h> in ${probe}: ${found}")
endif()
compiler_arguments("${probe_compile}" probe_arguments)
execute_process(COMMAND ${probe_arguments} -c -o "${WORK_DIR}/posix_probe.o" WORKING_DIRECTORY "${probe_directory}"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  fail("compiling ${probe} failed:\n${errors}")
endif()
posix_calls("${WORK_DIR}/posix_probe.o" found)
if(NOT found MATCHES "pread")
  fail("the call check missed pread in ${probe}: ${found}")
endif()

foreach(object ${core_objects})
  posix_calls("${object}" found)
  foreach(call ${found})
    list(APPEND problems "${object} calls ${call}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  fail("the decode core reaches beyond the C++ standard library:\n${text}")
endif()
list(LENGTH core_objects object_count)
message(STATUS "${checked} core sources include only standard headers; ${object_count} core objects call no POSIX function")
