# The xdelta3 library (VCDIFF patches: the format xdelta3 writes) compiled from Debian's source
# package, which scripts/fetch-sources.sh puts in third_party/xdelta3: Debian ships the
# program only. Its secondary compressors come with it: djw and fgk in its own code, lzma
# through liblzma (the system's on Linux; on Windows built from Debian's xz-utils sources).
set(ZOLT_XDELTA3_DIR "${CMAKE_SOURCE_DIR}/third_party/xdelta3")
if(NOT EXISTS "${ZOLT_XDELTA3_DIR}/xdelta3.c")
    execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-sources.sh" xdelta3 RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${ZOLT_XDELTA3_DIR}/xdelta3.c")
        message(FATAL_ERROR "xdelta3's sources are missing: run scripts/fetch-sources.sh xdelta3")
    endif()
endif()

add_library(zolt_xdelta3 STATIC "${ZOLT_XDELTA3_DIR}/xdelta3.c")
# Linked into the window module too, a shared object.
set_target_properties(zolt_xdelta3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Its own code, kept as Debian ships it: its warnings are not ours to fix, nor is it built with
# the sanitizers of a checking build (its lzma teardown takes a member of a null pointer, at
# offset 0, when a stream that never decoded a window is freed).
set_target_properties(zolt_xdelta3 PROPERTIES COMPILE_OPTIONS "-w")
target_include_directories(zolt_xdelta3 SYSTEM INTERFACE "${ZOLT_XDELTA3_DIR}")
# What xdelta3.h needs to agree on between the library and its callers: 64-bit offsets.
target_compile_definitions(zolt_xdelta3 PUBLIC XD3_USE_LARGEFILE64=1 SIZEOF_SIZE_T=8
    SIZEOF_UNSIGNED_LONG_LONG=8)
if(NOT WIN32)
    target_compile_definitions(zolt_xdelta3 PUBLIC SIZEOF_UNSIGNED_LONG=8)
endif()
target_compile_definitions(zolt_xdelta3 PRIVATE XD3_MAIN=0 XD3_DEBUG=0 XD3_ENCODER=1
    SECONDARY_DJW=1 SECONDARY_FGK=1)

if(WIN32)
    include("${CMAKE_CURRENT_LIST_DIR}/Liblzma.cmake")
    target_link_libraries(zolt_xdelta3 PRIVATE zolt_lzma)
else()
    find_package(LibLZMA REQUIRED)
    target_link_libraries(zolt_xdelta3 PRIVATE LibLZMA::LibLZMA)
endif()
target_compile_definitions(zolt_xdelta3 PRIVATE SECONDARY_LZMA=1 HAVE_LZMA_H=1)
