# What the Windows build needs besides the compiler. Cross-building on Debian, header-only libraries and
# GoogleTest come from the host's packages; a Windows machine that has them installed is asked first.
# Everything is linked statically, so that zpq4810.exe and the test programs need no DLL that Windows does
# not ship.
# The programs' icon, manifest and version resource (packaging/windows), compiled by windres.
enable_language(RC)

set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
# The C99 printf family (%zu, %lld) rather than the old system library's; Windows 10 interfaces.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# CLI11 and nlohmann-json are header-only. The host's copies are taken out of /usr/include, which must not
# reach the cross compiler's search path as a whole.
function(zpq_header_only target package folder)
    find_package(${package} CONFIG QUIET)
    if(TARGET ${target})
        return()
    endif()
    set(host_dir /usr/include/${folder})
    if(NOT IS_DIRECTORY ${host_dir})
        message(FATAL_ERROR "${package} not found: on Debian run scripts/install-deps.sh windows; "
                            "elsewhere install it or point CMAKE_PREFIX_PATH at it")
    endif()
    set(copy_dir ${CMAKE_BINARY_DIR}/host-headers)
    file(COPY ${host_dir} DESTINATION ${copy_dir})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${copy_dir})
endfunction()
zpq_header_only(CLI11::CLI11 CLI11 CLI)
zpq_header_only(nlohmann_json::nlohmann_json nlohmann_json nlohmann)

# Test programs are listed when the tests run, under wine, so that building needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest, built with the cross compiler from the sources Debian's googletest package ships.
if(ZPQ_BUILD_TESTS)
    find_package(GTest CONFIG QUIET)
    if(NOT TARGET GTest::gtest)
        set(ZPQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
        if(NOT EXISTS ${ZPQ_GTEST_SOURCE}/CMakeLists.txt)
            message(FATAL_ERROR "${ZPQ_GTEST_SOURCE} is missing: run scripts/install-deps.sh windows")
        endif()
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        # Its own sources are not held to this project's -Werror.
        set(saved_flags "${CMAKE_CXX_FLAGS}")
        string(REPLACE "-Werror" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
        add_subdirectory(${ZPQ_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        set(CMAKE_CXX_FLAGS "${saved_flags}")
        foreach(library gtest gtest_main gmock gmock_main)
            if(NOT TARGET GTest::${library})
                add_library(GTest::${library} ALIAS ${library})
            endif()
        endforeach()
    endif()
endif()
