# `cmake --install`: the headers, both libraries, a CMake package and a pkg-config file. The installed tree
# can be moved: nothing in it holds the prefix.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(kestrova vnq5nibx PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The driver library stands beside it in both trees. Built with its installed path, it gets no padding for a
# rewrite, whose empty entry would have the loader search the current folder.
set_target_properties(kestrova PROPERTIES INSTALL_RPATH $ORIGIN BUILD_WITH_INSTALL_RPATH ON)

install(DIRECTORY include/kestrova TYPE INCLUDE)
install(TARGETS kestrova vnq5nibx EXPORT Kestrova INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
install(EXPORT Kestrova NAMESPACE Kestrova:: FILE KestrovaConfig.cmake DESTINATION ${package_folder})
write_basic_package_version_file(KestrovaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake DESTINATION ${package_folder})

file(RELATIVE_PATH headers_from_libraries ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
if(WIN32)
    set(host_libraries " -lws2_32")
endif()
configure_file(cmake/kestrova.pc.in kestrova.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestrova.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
