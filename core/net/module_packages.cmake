# Writes the table of the system libraries that loading the network module
# loads, its own needs and theirs, and the Debian packages that provide them,
# for the loader's error messages: glibc names whichever one it could not
# find, often one that libcurl needs rather than the module.
# cmake -DMODULE=<file> -DARCH=<multiarch triplet> -DOUTPUT=<file> -P module_packages.cmake
execute_process(COMMAND ldd ${MODULE} OUTPUT_VARIABLE resolved COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\t\n ]+ => " needed "${resolved}")
foreach(line IN LISTS needed)
  string(REGEX REPLACE " => $" "" library "${line}")
  string(STRIP "${library}" library)
  set(package "")
  execute_process(COMMAND dpkg-query -S "*/${library}" OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE failed)
  # The copy in the build's own multiarch directory, not a 32-bit one.
  if(NOT failed)
    string(REPLACE "\n" ";" owner_lines "${owners}")
    foreach(owner IN LISTS owner_lines)
      string(FIND "${owner}" "/${ARCH}/${library}" at)
      if(at GREATER -1 AND package STREQUAL "")
        string(REGEX MATCH "^[^:,]+" package "${owner}")
      endif()
    endforeach()
  endif()
  string(APPEND table "{\"${library}\", \"${package}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new "${table}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
