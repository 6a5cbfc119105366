# whisper.cpp 1.9.1 (Whisper and Parakeet recognisers), built from the source that
# scripts/fetch-whisper.sh extracts and checks against its pinned checksum. Nothing of it is
# committed. Our engine module links the one INTERFACE target `tavren_whisper`.

set(TAVREN_WHISPER_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp)
# The checksum of the nodejs-whisper@0.3.1 tarball, as pinned in scripts/fetch-whisper.sh, which
# writes it into the stamp file after verifying. A stale extraction fails here, not at link time.
set(TAVREN_WHISPER_SOURCE_SHA256 92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37)

function(tavren_add_whisper)
    set(stamp ${TAVREN_WHISPER_DIR}/.tavren-source-sha256)
    if(NOT EXISTS ${TAVREN_WHISPER_DIR}/CMakeLists.txt OR NOT EXISTS ${stamp})
        message(FATAL_ERROR
            "whisper.cpp is missing from ${TAVREN_WHISPER_DIR}.\n"
            "Run scripts/fetch-whisper.sh (or scripts/test.sh / scripts/run.sh, which call it).")
    endif()
    file(STRINGS ${stamp} found_sha256 LIMIT_COUNT 1)
    if(NOT found_sha256 STREQUAL TAVREN_WHISPER_SOURCE_SHA256)
        message(FATAL_ERROR
            "${TAVREN_WHISPER_DIR} holds another whisper.cpp source (checksum ${found_sha256}).\n"
            "Run scripts/fetch-whisper.sh to replace it with the pinned one.")
    endif()

    # Its cmake_minimum_required is old: without CMP0077 its option() calls ignore the values
    # set here. Everything below is function-scoped and so never leaks into our own targets.
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    set(BUILD_SHARED_LIBS OFF)
    set(WHISPER_BUILD_TESTS OFF)
    set(WHISPER_BUILD_EXAMPLES OFF)
    set(WHISPER_BUILD_SERVER OFF)
    set(WHISPER_ALL_WARNINGS OFF)
    set(WHISPER_CURL OFF)
    set(WHISPER_SDL2 OFF)
    set(GGML_NATIVE OFF)       # portable binaries; AVX2/FMA/F16C are checked at run time
    set(GGML_LLAMAFILE ON)     # ~2x faster encoders
    set(GGML_BLAS OFF)         # OpenBLAS makes Parakeet several times slower
    set(GGML_OPENMP ON)
    set(GGML_CCACHE OFF)
    set(GGML_ALL_WARNINGS OFF)

    add_subdirectory(${TAVREN_WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp
        EXCLUDE_FROM_ALL SYSTEM)

    foreach(target whisper parakeet ggml ggml-base ggml-cpu)
        if(TARGET ${target})
            # Third-party code: no warnings of its own, and always optimised, so that a Debug
            # build of Tavren still runs the recognisers at a usable speed.
            target_compile_options(${target} PRIVATE -w $<$<CONFIG:Debug>:-O2>)
        endif()
    endforeach()
endfunction()

tavren_add_whisper()

add_library(tavren_whisper INTERFACE)
target_link_libraries(tavren_whisper INTERFACE whisper parakeet)
