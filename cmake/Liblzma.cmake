# liblzma for the Windows build (xdelta3's lzma secondary compressor): Debian has no MinGW
# liblzma, so it is built from Debian's xz-utils sources (scripts/fetch-sources.sh), static,
# with only the library taken into the program.
set(ZOLT_XZ_DIR "${CMAKE_SOURCE_DIR}/third_party/xz-utils")
if(NOT EXISTS "${ZOLT_XZ_DIR}/CMakeLists.txt")
    execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-sources.sh" xz-utils RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${ZOLT_XZ_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "xz-utils' sources are missing: run scripts/fetch-sources.sh xz-utils")
    endif()
endif()
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${ZOLT_XZ_DIR}" "${CMAKE_BINARY_DIR}/xz-utils" EXCLUDE_FROM_ALL)
# Its own code, as Debian ships it: not held to this project's warnings.
set_target_properties(liblzma PROPERTIES COMPILE_OPTIONS "-w")
add_library(zolt_lzma INTERFACE)
target_link_libraries(zolt_lzma INTERFACE liblzma)
target_include_directories(zolt_lzma SYSTEM INTERFACE "${ZOLT_XZ_DIR}/src/liblzma/api")
