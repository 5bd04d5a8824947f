# Cross-builds kelp for linux/arm64 with Debian's aarch64-linux-gnu compiler,
# against the arm64 libraries that scripts/arm64-sysroot unpacks. The tests
# run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KELP_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KELP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KELP_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KELP_CROSS_TRIPLE})

# The sysroot is made once and reused (the script answers at once then), and
# asked for at every configure, so that a changed package list takes effect;
# KELP_SYSROOT in the environment names another.
if(DEFINED ENV{KELP_SYSROOT})
  set(KELP_SYSROOT $ENV{KELP_SYSROOT})
else()
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-sysroot OUTPUT_VARIABLE KELP_SYSROOT
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CMAKE_SYSROOT ${KELP_SYSROOT})
# A new sysroot (its package list changed): the libraries found and
# pkg-config's answers in the cache name the old one, so they are looked up
# again.
if(DEFINED CACHE{KELP_SYSROOT_IN_USE} AND NOT "$CACHE{KELP_SYSROOT_IN_USE}" STREQUAL "${KELP_SYSROOT}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(name IN LISTS cached)
    get_property(value CACHE ${name} PROPERTY VALUE)
    string(FIND "${value}" "$CACHE{KELP_SYSROOT_IN_USE}" at)
    if(at GREATER -1 OR name MATCHES "^__pkg_config_checked_")
      unset(${name} CACHE)
    endif()
  endforeach()
endif()
set(KELP_SYSROOT_IN_USE ${KELP_SYSROOT} CACHE INTERNAL "The sysroot the cached look-ups were made in")

set(CMAKE_FIND_ROOT_PATH ${KELP_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR} ${KELP_SYSROOT}/usr/lib/${KELP_CROSS_TRIPLE}/pkgconfig:${KELP_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KELP_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# Tests run the programs under qemu-user, finding the arm64 loader and
# libraries in the sysroot.
find_program(KELP_QEMU qemu-aarch64-static qemu-aarch64)
if(KELP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELP_QEMU} -L ${KELP_SYSROOT})
endif()
