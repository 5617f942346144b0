# Helpers that keep every layer library and its tests declared the same way.

set(MARIVANE_WARNINGS -Wall -Wextra)

# marivane_add_layer(<name> DIR <dir> [DEPS <libs>...] [EXCLUDE <subdir>])
# One static library per layer, built from every .cpp under <dir> except tests/ (and except the
# sub-folder EXCLUDE names, when a layer above lives inside this one's folder).
# Each layer links PUBLIC only the layers below it.
function(marivane_add_layer name)
    cmake_parse_arguments(ARG "" "DIR;EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/tests/")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${ARG_EXCLUDE}/")
    endif()
    if(NOT sources)
        set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC marivane_juce_config ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${MARIVANE_WARNINGS})
endfunction()

# marivane_add_tests(<name> DIR <dir> LIBS <libs>... [LABELS <labels>...])
# One GoogleTest executable per layer from <dir>/*.cpp, registered in CTest.
function(marivane_add_tests name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS" ${ARGN})
    if(NOT MARIVANE_BUILD_TESTS)
        return()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    target_compile_options(${name} PRIVATE ${MARIVANE_WARNINGS})
    target_compile_definitions(${name} PRIVATE "MARIVANE_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
                                               "MARIVANE_BINARY_DIR=\"${CMAKE_BINARY_DIR}\"")
    # An empty LABELS value would be dropped on the way to set_tests_properties and shift the
    # pairs (ENVIRONMENT becoming a label, HOME never set): add LABELS only when there are some.
    set(test_properties ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
    if(ARG_LABELS)
        list(APPEND test_properties LABELS "${ARG_LABELS}")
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
