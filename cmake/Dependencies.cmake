# spdlog and fmt are used header-only. They end up inside the library with hidden visibility, so the library
# has a logger registry of its own and never touches the application's.

find_package(Threads REQUIRED)

# A cross compiler must not see the build machine's other headers, so it gets a folder of links.
set(third_party_headers ${PROJECT_BINARY_DIR}/third_party)
file(MAKE_DIRECTORY ${third_party_headers})

function(kestrova_use_headers folder probe)
    find_path(KESTROVA_${folder}_PARENT ${folder}/${probe} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    file(CREATE_LINK ${KESTROVA_${folder}_PARENT}/${folder} ${third_party_headers}/${folder} SYMBOLIC)
endfunction()

kestrova_use_headers(fmt core.h)
kestrova_use_headers(spdlog spdlog.h)

add_library(kestrova_logging_headers INTERFACE)
target_include_directories(kestrova_logging_headers SYSTEM INTERFACE ${third_party_headers})
target_compile_definitions(kestrova_logging_headers
    INTERFACE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL SPDLOG_DISABLE_DEFAULT_LOGGER)
