# What the Windows build takes from this Debian machine. Everything is linked statically, so that
# zpq4810.exe and the test programs need no DLL that Windows does not ship.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
# The C99 printf family (%zu, %lld) rather than the old system library's; Windows 10 interfaces.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# zlib from Debian's MinGW build of it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# CLI11 and nlohmann-json are header-only: their headers are copied out of the host's /usr/include, which
# must not reach the cross compiler's search path as a whole.
function(zpq_host_headers target folder)
    set(host_dir /usr/include/${folder})
    if(NOT IS_DIRECTORY ${host_dir})
        message(FATAL_ERROR "${host_dir} is missing: run scripts/install-deps.sh windows")
    endif()
    set(copy_dir ${CMAKE_BINARY_DIR}/host-headers)
    file(COPY ${host_dir} DESTINATION ${copy_dir})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${copy_dir})
endfunction()
zpq_host_headers(CLI11::CLI11 CLI)
zpq_host_headers(nlohmann_json::nlohmann_json nlohmann)

# GoogleTest, built with the cross compiler from the sources Debian's googletest package ships.
if(ZPQ_BUILD_TESTS)
    set(ZPQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
    if(NOT EXISTS ${ZPQ_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "${ZPQ_GTEST_SOURCE} is missing: run scripts/install-deps.sh windows")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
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
