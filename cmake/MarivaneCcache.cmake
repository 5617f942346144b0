# ccache speeds up rebuilds and clean CI runs alike; used whenever installed. Included before
# project() by the main build and by the ThreadSanitizer project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # ccache caches sources compiled with a precompiled header only when told that it cannot see
    # through one (time macros and definitions made before it), and that a header written a moment
    # ago (the precompiled one) is fine. Depend mode takes the headers from the compiler's own
    # dependency file instead of preprocessing every source a second time: an empty cache (a fresh CI
    # machine) then costs a few percent instead of a fifth of the build.
    set(CMAKE_C_COMPILER_LAUNCHER env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" CCACHE_DEPEND=1
        "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
