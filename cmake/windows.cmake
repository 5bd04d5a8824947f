# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake)
# into one kelp.exe that needs no DLL but the system's: libstdc++, libgcc and
# winpthread are linked statically, and the network code (WinHTTP, BCrypt,
# zlib) is linked in rather than loaded, since Windows brings its own HTTP and
# crypto and no libcurl is there to defer.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                        # C99 printf formats (%zu, %lld) in mingw's stdio.
                        __USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
# The symbol table is mingw's (DWARF and COFF names), of no use to Windows'
# debuggers: a Release kelp.exe goes without it (3.5 MB instead of 6).
add_link_options($<$<CONFIG:Release>:-s>)
# mingw's GCC checks printf formats against msvcrt's printf, which knows no
# %zu; kelp formats with the C99 printf (__USE_MINGW_ANSI_STDIO), and the
# Linux build checks every format string.
target_compile_options(kelp_warnings INTERFACE -Wno-format)
# GCC 12 for mingw reports -Wmaybe-uninitialized inside std::variant visits
# at -O2 (a false positive of that release, as -Wrestrict is on Linux).
target_compile_options(kelp_warnings INTERFACE -Wno-maybe-uninitialized)

# RE2 has no mingw package: scripts/windows-re2 builds Debian's source once
# into a cache outside the tree and prints where.
set(KELP_RE2_PREFIX "" CACHE PATH "RE2 built for mingw-w64 (empty: build it with scripts/windows-re2)")
if(NOT KELP_RE2_PREFIX)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-re2 OUTPUT_VARIABLE re2_prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(KELP_RE2_PREFIX ${re2_prefix} CACHE PATH "RE2 built for mingw-w64" FORCE)
endif()
set(RE2_STATIC_LIBRARY ${KELP_RE2_PREFIX}/lib/libre2.a CACHE FILEPATH "RE2 for mingw-w64")
set(RE2_INCLUDE_DIRS ${KELP_RE2_PREFIX}/include)

# A build on Windows itself (MSYS2, .github/workflows/windows.yml) finds
# CLI11, toml++ and googletest installed, and runs its tests directly.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  if(KELP_TESTS)
    find_package(GTest REQUIRED)
  endif()
  function(gtest_discover_tests target)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS windows)
  endfunction()
  function(kelp_wine_test target)
    gtest_discover_tests(${target})
  endfunction()
  return()
endif()

# The header-only libraries (CLI11, toml++) are Debian's, from /usr/include;
# that whole directory must stay out of a cross build (glibc's headers), so
# they are linked into a directory of their own.
set(KELP_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${KELP_HEADER_ONLY})
foreach(dir CLI toml++)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${KELP_HEADER_ONLY}/${dir} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${KELP_HEADER_ONLY})
set(CLI11_INCLUDE_DIR ${KELP_HEADER_ONLY} CACHE PATH "CLI11 headers" FORCE)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(KELP_TESTS)
  # googletest from Debian's source, built for Windows with the tests.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # The tests run under Wine, with one wineserver for the whole run (each
  # start of a program then takes a fraction of a second, not five): a ctest
  # fixture starts it in a prefix of the build tree and stops it.
  set(KELP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(KELP_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/windows/wine-run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELP_WINE_RUN})
  add_test(NAME wine_start COMMAND ${KELP_WINE_RUN} --start)
  add_test(NAME wine_stop COMMAND ${KELP_WINE_RUN} --stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine LABELS windows SKIP_RETURN_CODE 77
                                             ENVIRONMENT WINEPREFIX=${KELP_WINE_PREFIX})
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows
                                            ENVIRONMENT WINEPREFIX=${KELP_WINE_PREFIX})
endif()

# A test program that runs under Wine: one ctest test per binary, since
# listing a binary's tests would start Wine once more for each.
function(kelp_wine_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES LABELS windows FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
                                            ENVIRONMENT WINEPREFIX=${KELP_WINE_PREFIX})
endfunction()

# The layers' CMake files register their unit tests with gtest_discover_tests;
# in the Windows build that registers the binary as one Wine test.
function(gtest_discover_tests target)
  kelp_wine_test(${target})
endfunction()
