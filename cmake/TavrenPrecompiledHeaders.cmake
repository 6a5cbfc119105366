# Precompiled headers: the C++ library, Qt, nlohmann-json and GoogleTest are parsed once per
# build instead of once per source file. Each of our targets reuses one of two precompiled
# headers, built by two small host libraries:
#   tavren_pch       the C++ library, Qt (Core, Gui, Widgets) and nlohmann-json;
#   tavren_test_pch  the same plus GoogleTest and GoogleMock, for the tests.
# GCC takes a precompiled header only when every macro it was built with is defined the same
# way in the user's compile, so the hosts define nothing beyond what all their users define
# (QT_CORE_LIB, and GTEST_HAS_PTHREAD for the tests): the Gui and Widgets headers come in
# through include paths alone. -Winvalid-pch reports any compile that cannot use its header.
#
# Off by default: measured on 20 sampled sources of a Debug build (GCC 12, the shared 8-core VM),
# the headers (210 and 256 MB with debug information) cut compiler user time by 16 % but the
# kernel time of mapping them into every compile grew 3.5-fold, 24 % more CPU in all
# (scripts/build-cputime.sh measures a whole build). Worth turning on where page faults are
# cheap, or for Release builds, whose headers are far smaller.
option(TAVREN_PRECOMPILED_HEADERS "Precompile the common headers" OFF)

set(TAVREN_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstdlib> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stop_token> <string>
    <string_view> <thread> <vector>
    <nlohmann/json.hpp>
    <QByteArray> <QCoreApplication> <QList> <QObject> <QString> <QTimer> <QVariant>
    <QPainter> <QWidget>)

# The Gui and Widgets headers by include path only, without their macros.
function(tavren_add_pch_include_paths target)
    target_include_directories(${target} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

function(tavren_add_pch_host name)
    cmake_parse_arguments(H "" "" "HEADERS;LINK" ${ARGN})
    file(WRITE ${CMAKE_BINARY_DIR}/${name}.cpp "// Host of a precompiled header.\n")
    add_library(${name} STATIC ${CMAKE_BINARY_DIR}/${name}.cpp)
    # The warning flags too: -Wpedantic changes the predefined macros.
    target_link_libraries(${name} PRIVATE Qt6::Core nlohmann_json::nlohmann_json tavren_warnings
        ${H_LINK})
    tavren_add_pch_include_paths(${name})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${name} PRIVATE ${TAVREN_PCH_HEADERS} ${H_HEADERS})
endfunction()

# Every C++ target defined under `dirs` reuses a host's header: targets linking GoogleTest take
# the test header, the others the plain one. A target that does not link Qt (the raw engine
# probe, which must stay free of our code) keeps none.
function(tavren_use_precompiled_headers)
    if(NOT TAVREN_PRECOMPILED_HEADERS)
        return()
    endif()
    tavren_add_pch_host(tavren_pch)
    if(TAVREN_BUILD_TESTS)
        find_package(GTest REQUIRED)
        tavren_add_pch_host(tavren_test_pch
            HEADERS <gtest/gtest.h> <gmock/gmock.h>
            LINK GTest::gtest GTest::gmock)
    endif()

    set(targets)
    set(pending ${ARGN})
    while(pending)
        list(POP_FRONT pending dir)
        get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND targets ${here})
        list(APPEND pending ${below})
    endwhile()

    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
            continue()
        endif()
        # Qt comes with tavren_core; a target without either has no Qt to share.
        if(NOT links MATCHES "tavren_core|tavren_ui|tavren_app|tavren_engine|tavren_speech|tavren_audio|tavren_account|tavren_platform|tavren_desktop|tavren_composition|tavren_shell|tavren_test_support|Qt6::")
            continue()
        endif()
        # libpulse's flags define _REENTRANT, which the shared header was built without.
        if(links MATCHES "PkgConfig::PULSE")
            continue()
        endif()
        # Should a compile ever refuse the header, it still builds from the headers' text.
        tavren_add_pch_include_paths(${target})
        target_compile_options(${target} PRIVATE -Winvalid-pch)
        if(TARGET tavren_test_pch AND links MATCHES "GTest::|tavren_test_support")
            target_precompile_headers(${target} REUSE_FROM tavren_test_pch)
        else()
            target_precompile_headers(${target} REUSE_FROM tavren_pch)
        endif()
    endforeach()
endfunction()
