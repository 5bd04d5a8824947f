# Warnings and sanitizers for kelp's own targets, linked privately.
add_library(kelp_warnings INTERFACE)
target_compile_options(kelp_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                               -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports -Wrestrict on std::string concatenation at -O2 (a known
# false positive of that release), which would break optimised builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelp_warnings INTERFACE -Wno-restrict)
endif()
if(KELP_WERROR)
  target_compile_options(kelp_warnings INTERFACE -Werror)
endif()

add_library(kelp_sanitizers INTERFACE)
if(KELP_SANITIZE)
  target_compile_options(kelp_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(kelp_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
# Fuzz builds instrument every kelp library for coverage, not only the targets.
if(KELP_FUZZ)
  target_compile_options(kelp_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The executable and the module each carry their own C++ runtime: it starts
# faster than the shared one, and only C types cross between them. Sanitizer
# builds keep the shared runtime, which the sanitizers expect.
add_library(kelp_static_runtime INTERFACE)
if(NOT KELP_SANITIZE)
  target_link_options(kelp_static_runtime INTERFACE -static-libstdc++ -static-libgcc)
endif()

function(kelp_target target)
  target_link_libraries(${target} PRIVATE kelp_warnings kelp_sanitizers)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
