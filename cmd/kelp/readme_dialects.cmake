# Fails unless the README's command table names the --shell words that kelp
# itself offers, in its order: the one list of dialects is the program's.
# Usage: cmake -DKELP=<kelp binary> -DREADME=<README.md> -P readme_dialects.cmake
execute_process(COMMAND ${KELP} __complete --no-descriptions -- profile --shell ""
                OUTPUT_VARIABLE words RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR words STREQUAL "")
  message(FATAL_ERROR "kelp offered no --shell words (status ${status})")
endif()
string(STRIP "${words}" words)
string(REPLACE "\n" "\\|" row "${words}")
set(row "`--shell ${row}`")
file(READ ${README} readme)
string(FIND "${readme}" "${row}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${README} does not list the dialects as ${row}")
endif()
