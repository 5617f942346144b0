# Helpers that keep every layer library and its tests declared the same way.

set(MARIVANE_WARNINGS -Wall -Wextra)
# Our code builds without a warning, and a new one fails the build (and so CI). GCC's only: the sanitizer
# builds use clang, whose warnings differ, and JUCE's own module sources never receive these flags.
option(MARIVANE_WARNINGS_AS_ERRORS "Treat warnings in the product's own code as errors (GCC)" ON)
if(MARIVANE_WARNINGS_AS_ERRORS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND MARIVANE_WARNINGS -Werror)
endif()

# Batches. A layer library compiles its sources a few to a translation unit: most of a source's compile
# time goes to loading the precompiled header and instantiating the same JUCE templates, which a batch
# does once. So the file-local names (anonymous namespaces, statics) of one layer's sources must differ:
# a value several sources need lives in a header instead. A batch size of 0 puts each layer in one
# batch, and a build with it shows every pair of file-local names two sources of a layer share,
# whichever batches the sources fall into later.
option(MARIVANE_UNITY_LAYERS "Compile the layer libraries in batches of several sources (faster cold builds)" ON)
set(MARIVANE_UNITY_LAYER_BATCH 8 CACHE STRING "Sources per batch of a layer library (0: one batch per layer)")
# A test executable's batches: loading the tests' precompiled header and instantiating the templates it
# leaves pending costs every translation unit 7 to 12 seconds before its first line (a source that only
# defines main takes that long), so fewer, larger batches save that much per batch left out; sixteen
# still leave the largest test executables two or three batches to build side by side.
set(MARIVANE_UNITY_TEST_BATCH 16 CACHE STRING "Sources per batch of a test executable")

# Precompiled headers. JUCE's module headers (and GoogleTest's in the tests) are most of what each of
# our translation units parses, a few seconds each; parsed once per group and loaded by every source
# of the group, they take a third or more off each source's compile time. Two groups follow the
# layering: "core" holds the modules a GUI-free layer may include, "plugin" adds the plug-in
# processor and the GUI (what framework_plugin and every layer above it include).
option(MARIVANE_PCH "Precompile the JUCE (and GoogleTest) headers of the layers and their tests" ON)
set(MARIVANE_PCH_core
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_dsp/juce_dsp.h>
    <boost/circular_buffer.hpp>
    <algorithm>
    <array>
    <atomic>
    <cmath>
    <functional>
    <limits>
    <memory>
    <mutex>
    <optional>
    <string>
    <thread>
    <vector>)
set(MARIVANE_PCH_plugin
    ${MARIVANE_PCH_core}
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_processors/juce_audio_processors.h>)
# The lowest layer of each group: what the tests' precompiled header is compiled against.
set(MARIVANE_PCH_LAYER_core framework_core)
set(MARIVANE_PCH_LAYER_plugin framework_plugin)

# marivane_use_pch(<target> <group> <kind>)
# Gives <target> the precompiled headers of <group> (core or plugin) for <kind> (layer or tests). A
# precompiled header is valid only for sources compiled with the same definitions and code model, so
# each kind has its own: the first layer of a group (its lowest, which every later one links)
# precompiles them for the position-independent layer libraries, and later layers reuse that file.
# The tests' header (GoogleTest's with them) comes from a target of its own compiled as the test
# executables are, so a test executable waits for no other test executable. A test executable that uses
# it must be compiled with the same definitions (marivane_test_definitions): GCC otherwise drops the
# precompiled header without a word and parses every header again.
function(marivane_use_pch target group kind)
    if(NOT MARIVANE_PCH)
        return()
    endif()
    # Clang writes the headers' modification times into a precompiled header; ccache would then never
    # reuse one made in another build directory (CMake writes the header list anew in each).
    set(pch_options)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(pch_options "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    target_compile_options(${target} PRIVATE ${pch_options})
    if(kind STREQUAL "tests")
        set(owner marivane_pch_tests_${group})
        if(NOT TARGET ${owner})
            add_library(${owner} OBJECT "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
            # An object library compiles position-independent (JUCE requires it of what links it); the
            # executables' code model given after that flag wins, as in the test executables.
            target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${MARIVANE_WARNINGS} ${pch_options})
            target_link_libraries(${owner} PRIVATE ${MARIVANE_PCH_LAYER_${group}} GTest::gtest GTest::gmock Threads::Threads)
            marivane_test_definitions(${owner})
            target_precompile_headers(${owner} PRIVATE ${MARIVANE_PCH_${group}} <gtest/gtest.h>)
        endif()
        target_precompile_headers(${target} REUSE_FROM ${owner})
        return()
    endif()
    get_property(owner GLOBAL PROPERTY MARIVANE_PCH_OWNER_${group})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${MARIVANE_PCH_${group}})
        set_property(GLOBAL PROPERTY MARIVANE_PCH_OWNER_${group} ${target})
    endif()
endfunction()

# The test programs' own sources compile at -O1 in release builds (linked last, so the flag follows JUCE's
# -O3): most of their compile time is GoogleTest and JUCE templates instantiated once per batch, and -O3
# adds half again to it, while the product code they test comes from the layer libraries at the
# release build's -O3. -O1 and -O3 give the same results here (no fast-math, no FMA contraction without
# -march), so the tests check what ships; the precompiled headers stay as they are (GCC takes one made
# at -O3 for a source compiled at -O1).
if(NOT TARGET marivane_test_code)
    add_library(marivane_test_code INTERFACE)
    target_compile_options(marivane_test_code INTERFACE $<$<CONFIG:Release>:-O1>)
endif()

# The definitions every test executable is compiled with.
function(marivane_test_definitions target)
    target_compile_definitions(${target} PRIVATE "MARIVANE_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
                                                 "MARIVANE_BINARY_DIR=\"${CMAKE_BINARY_DIR}\"")
endfunction()

# marivane_add_layer(<name> DIR <dir> PCH <core|plugin> [DEPS <libs>...] [EXCLUDE <subdir>...])
# One static library per layer, built from every .cpp under <dir> except tests/ (and except the
# sub-folders EXCLUDE names, when a layer above or beside lives inside this one's folder).
# Each layer links PUBLIC only the layers below it. PCH names the precompiled-header group of the
# JUCE modules the layer may include.
function(marivane_add_layer name)
    cmake_parse_arguments(ARG "" "DIR;PCH" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/tests/")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${excluded}/")
    endforeach()
    if(NOT sources)
        set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC marivane_juce_config ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${MARIVANE_WARNINGS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${MARIVANE_UNITY_LAYERS} UNITY_BUILD_BATCH_SIZE ${MARIVANE_UNITY_LAYER_BATCH}
                                             UNITY_BUILD_UNIQUE_ID MARIVANE_UNITY_ID)
    marivane_use_pch(${name} ${ARG_PCH} layer)
endfunction()

# Tests that draw (label "gui") move the pointer and take the keyboard focus of their X display, so each
# needs a display to itself. Their CTest properties ask for one ("x_display": scripts/test.sh starts a
# pool of Xvfb displays and names them in a resource specification, scripts/xvfb.sh), and they run
# through tests/support/x_display_slot.sh, which points DISPLAY at the display CTest gave them; run
# without the specification, a test waits there for the lock of the one display it has.
set(MARIVANE_X_DISPLAY_TEST_PROPERTIES RESOURCE_GROUPS x_display:1)
set(MARIVANE_X_DISPLAY_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/../tests/support/x_display_slot.sh")
# marivane_x_display_tests(<target>): a GoogleTest executable whose tests draw runs them through the
# launcher (GoogleTest's test discovery runs a target's tests through its CROSSCOMPILING_EMULATOR).
function(marivane_x_display_tests target)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${MARIVANE_X_DISPLAY_LAUNCHER}")
endfunction()

# marivane_add_tests(<name> DIR <dir> PCH <core|plugin> LIBS <libs>... [LABELS <labels>...])
# One GoogleTest executable per layer from <dir>/*.cpp, registered in CTest; PCH as for its layer.
function(marivane_add_tests name)
    cmake_parse_arguments(ARG "" "DIR;PCH" "LIBS;LABELS" ${ARGN})
    if(NOT MARIVANE_BUILD_TESTS)
        return()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    # The test sources are compiled in batches of one translation unit each: a test file spends most of
    # its compile time loading the precompiled header and instantiating the same JUCE and GoogleTest
    # templates, which a batch does once (MARIVANE_UNITY_TEST_BATCH sources to a batch). Each test file keeps its helpers and tests inside
    # `namespace MARIVANE_UNITY_ID { ... }`, which a batch defines anew for every file it includes, so
    # two files' helpers never meet; compiled alone, the name is an ordinary namespace.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${MARIVANE_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${MARIVANE_UNITY_TEST_BATCH}
                                             UNITY_BUILD_UNIQUE_ID MARIVANE_UNITY_ID)
    # In a batch a test file is no longer the main file, and GCC then warns of test classes deriving
    # from a fixture in the file's anonymous namespace: a warning about one definition shared between
    # translation units, which a test file's fixture never is.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads marivane_test_code)
    target_compile_options(${name} PRIVATE ${MARIVANE_WARNINGS})
    marivane_test_definitions(${name})
    marivane_use_pch(${name} ${ARG_PCH} tests)
    # An empty LABELS value would be dropped on the way to set_tests_properties and shift the
    # pairs (ENVIRONMENT becoming a label, HOME never set): add LABELS only when there are some.
    set(test_properties ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
    if(ARG_LABELS)
        list(APPEND test_properties LABELS "${ARG_LABELS}")
    endif()
    if("gui" IN_LIST ARG_LABELS)
        marivane_x_display_tests(${name})
        list(APPEND test_properties ${MARIVANE_X_DISPLAY_TEST_PROPERTIES})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES ${test_properties})
endfunction()

# marivane_host_tool(<target>)
# A generator the build runs on the build machine. In sanitizer and fuzzing builds it is built
# without instrumentation and optimised: what it produces is the same, and an instrumented generator
# takes minutes (the contour kernel bank) where a plain one takes seconds.
function(marivane_host_tool target)
    if(NOT MARIVANE_SANITIZE STREQUAL "" OR MARIVANE_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=all -O2)
        target_link_options(${target} PRIVATE -fno-sanitize=all)
    endif()
endfunction()
