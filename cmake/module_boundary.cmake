# The boundary of the network module, checked whenever the build is
# configured.

# The light commands start without the network module: no file that their
# code reaches may include the facade that loads it. A file reaches what it
# includes and, for a header, the source file beside it that defines what the
# header declares.
function(kelp_check_never_reaches forbidden)
  set(queue ${ARGN})
  set(seen ${ARGN})
  foreach(root IN LISTS queue)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${root})
      message(FATAL_ERROR "${root} does not exist: update the list of light command files")
    endif()
    set(came_from_${root} "")
  endforeach()
  while(queue)
    list(POP_FRONT queue file)
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      set(reached ${included})
      string(REGEX REPLACE "\\.(hpp|h)$" ".cpp" source "${included}")
      if(NOT source STREQUAL included AND EXISTS ${PROJECT_SOURCE_DIR}/${source})
        list(APPEND reached ${source})
      endif()
      foreach(next IN LISTS reached)
        if(next STREQUAL forbidden)
          set(chain "${file} -> ${next}")
          set(step ${file})
          while(NOT came_from_${step} STREQUAL "")
            set(step ${came_from_${step}})
            set(chain "${step} -> ${chain}")
          endwhile()
          message(FATAL_ERROR "a light command reaches ${forbidden}, which loads the network module: ${chain}")
        endif()
        if(NOT next IN_LIST seen AND EXISTS ${PROJECT_SOURCE_DIR}/${next})
          list(APPEND seen ${next})
          list(APPEND queue ${next})
          set(came_from_${next} ${file})
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# The module's C interface is seen, outside the module's own folder, only by
# the facade's files: everything else of the executable speaks C++ to the
# facade.
function(kelp_check_abi_includers header)
  set(facade ${ARGN})
  file(GLOB_RECURSE sources RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/core/*.cpp
       ${PROJECT_SOURCE_DIR}/core/*.hpp ${PROJECT_SOURCE_DIR}/core/*.h ${PROJECT_SOURCE_DIR}/cmd/*.cpp
       ${PROJECT_SOURCE_DIR}/cmd/*.hpp)
  foreach(file IN LISTS sources)
    if(file MATCHES "^core/module/" OR file IN_LIST facade)
      continue()
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^#include \"${header}\"")
    if(lines)
      message(FATAL_ERROR "${file} includes ${header}: only ${facade} may, outside core/module")
    endif()
  endforeach()
endfunction()
