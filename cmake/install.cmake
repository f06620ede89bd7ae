# What `cmake --install` puts in place: the programs, their manual pages and
# oxvex's bash completion,
# the shared and static libraries with their headers and manual page, a
# pkg-config file for each library and a CMake package.
include(CMakePackageConfigHelpers)

set(oxv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/oxv)

# The static library is C++: a C program linked with it also needs the C++
# runtime, the libraries the C++ compiler links that the C compiler does not.
set(oxv_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM oxv_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
target_link_libraries(oxv_static INTERFACE ${oxv_cxx_runtime})

install(TARGETS oxvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/oxvex.1 doc/oxvpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/liboxv.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# A page under each C function's name leads to liboxv(3), which tells them
# all, so that `man oxv_archive_read` finds it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/oxv/oxv.h)
file(STRINGS include/oxv/oxv.h oxv_declarations REGEX "OXV_API .*oxv_[a-z0-9_]+\\(")
foreach(declaration IN LISTS oxv_declarations)
  string(REGEX MATCH "oxv_[a-z0-9_]+\\(" function "${declaration}")
  string(REPLACE "(" "" function "${function}")
  file(WRITE ${PROJECT_BINARY_DIR}/man3/${function}.3 ".so man3/liboxv.3\n")
endforeach()
install(DIRECTORY ${PROJECT_BINARY_DIR}/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# Where bash-completion looks for a command's completion, under its name.
install(FILES completion/oxvex.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME oxvex)

install(TARGETS oxv oxv_static EXPORT oxv_targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/oxv ${oxv_generated_include}/oxv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT oxv_targets NAMESPACE oxv:: FILE oxvTargets.cmake DESTINATION ${oxv_cmake_dir})
configure_package_config_file(cmake/oxvConfig.cmake.in oxvConfig.cmake INSTALL_DESTINATION ${oxv_cmake_dir})
write_basic_package_version_file(oxvConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/oxvConfig.cmake ${PROJECT_BINARY_DIR}/oxvConfigVersion.cmake
        DESTINATION ${oxv_cmake_dir})

# The prefix is found from where the .pc file lies, so that the tree may be
# installed under any prefix (cmake --install --prefix) or moved.
file(RELATIVE_PATH oxv_pc_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" oxv_pc_prefix "${oxv_pc_prefix}")
list(TRANSFORM oxv_cxx_runtime PREPEND -l OUTPUT_VARIABLE oxv_pc_private_libs)
list(JOIN oxv_pc_private_libs " " oxv_pc_private_libs)
configure_file(cmake/oxv.pc.in oxv.pc @ONLY)
# -loxv picks the shared library wherever both lie in libdir, --static or
# not: the static one has a file of its own, whose Libs name the archive by
# its path, with the C++ runtime a C program needs besides.
configure_file(cmake/oxv-static.pc.in oxv-static.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/oxv.pc ${PROJECT_BINARY_DIR}/oxv-static.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
