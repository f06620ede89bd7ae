# oxv_program_path(TARGET VARIABLE): the path by which the tests start a
# program of this build, by exec or from a shell. In a build for another
# processor (CMAKE_CROSSCOMPILING_EMULATOR set) that is a script beside the
# build's programs that runs the program under the emulator: ctest wraps only
# the commands it starts itself, and the host's kernel runs no program of the
# other processor by its path.

# The host's compiled locales are in its own byte order, which the C library
# of a big-endian target refuses: the programs run there get C.UTF-8, the
# locale the tests ask for, compiled for them.
set(oxv_launcher_setup "")
if(CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(oxv_target_locales ${PROJECT_BINARY_DIR}/emulated/locales)
  if(NOT EXISTS ${oxv_target_locales}/C.UTF-8/LC_CTYPE)
    file(MAKE_DIRECTORY ${oxv_target_locales})
    execute_process(COMMAND localedef --big-endian -i C -f UTF-8 ${oxv_target_locales}/C.UTF-8
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT EXISTS ${oxv_target_locales}/C.UTF-8/LC_CTYPE)
    message(FATAL_ERROR "localedef (Debian's locales) did not compile C.UTF-8 for a big-endian target")
  endif()
  set(oxv_launcher_setup "export LOCPATH=\"${oxv_target_locales}\"\n")
endif()

function(oxv_program_path target variable)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(launcher ${PROJECT_BINARY_DIR}/emulated/${target})
  file(GENERATE OUTPUT ${launcher}
       CONTENT "#!/bin/sh\n${oxv_launcher_setup}exec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${variable} ${launcher} PARENT_SCOPE)
endfunction()
