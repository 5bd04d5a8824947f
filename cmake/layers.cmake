# The layers of the tree, top to bottom: each folder includes only its own
# files and those of folders below it (ARCHITECTURE.md, "Layers and
# folders"). Checked whenever the build is configured, and by the test
# Layers.*; tests and benchmarks may reach across. Runs as a script too:
#   cmake -DKELP_LAYERS_SOURCE=<dir> -P cmake/layers.cmake
set(kelp_layers
  cmd/kelp
  core/install
  core/goproxy
  core/download
  core/check
  core/layout
  core/version
  core/net
  core/config
  core/shell
  core/root
  core/module
  core/helper
  core/platform
  "pkg/errorx|ordo")

# The rank of a path in kelp_layers (0 on top), or -1 outside every layer.
function(kelp_layer_rank path out)
  set(rank 0)
  foreach(layer IN LISTS kelp_layers)
    string(REPLACE "|" ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      # core/platform.hpp belongs to core/platform.
      if(path MATCHES "^${folder}[/.]")
        set(${out} ${rank} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

function(kelp_check_layers source_dir)
  file(GLOB_RECURSE files RELATIVE ${source_dir} ${source_dir}/cmd/*.[ch]pp ${source_dir}/core/*.[ch]pp
       ${source_dir}/core/*.h ${source_dir}/pkg/*.[ch]pp ${source_dir}/ordo/*.[ch]pp)
  set(found "")
  foreach(file IN LISTS files)
    if(file MATCHES "_test\\.cpp$")
      continue()
    endif()
    kelp_layer_rank(${file} own)
    if(own LESS 0)
      # A new folder of core/ takes its place in the table first.
      if(file MATCHES "^core/([^/]+)/")
        list(APPEND found "${file}: core/${CMAKE_MATCH_1} has no row in the table")
      endif()
      continue()
    endif()
    file(STRINGS ${source_dir}/${file} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      kelp_layer_rank(${included} theirs)
      if(theirs GREATER_EQUAL 0 AND theirs LESS own)
        list(GET kelp_layers ${theirs} up)
        list(APPEND found "${file} includes ${included}, from ${up} above it")
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n  " lines)
    message(FATAL_ERROR "includes that run up the layers (cmake/layers.cmake):\n  ${lines}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kelp_check_layers(${KELP_LAYERS_SOURCE})
else()
  kelp_check_layers(${PROJECT_SOURCE_DIR})
endif()
