# The tests of the Windows build, run under wine (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR): those that need no POSIX host. GoogleTest
# is built for Windows from its sources, as for every cross build.

# One test program per tree, each one test for ctest: under wine, starting a
# program per case would cost seconds each.
function(oxvex_windows_test_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE oxv_internals oxv_writer gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# The decode core alone, with the Windows C library.
oxvex_windows_test_program(core_tests core/core_test.cpp)
file(GLOB format_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/format/*_test.cpp)
oxvex_windows_test_program(format_tests ${format_sources})
# The Windows host: sources, and extraction's rules in Windows' terms.
file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
oxvex_windows_test_program(windows_tests ${windows_sources})
