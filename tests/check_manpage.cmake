# The manual page, rendered, holds every line of every --help text, and each
# of those lines fits a terminal of 80 columns:
# cmake -DCLI=<nitidor-cli> -DPAGE=<page> -P check_manpage.cmake
find_program(GROFF groff REQUIRED)
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${PAGE}
                OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
if(warnings)
  message(FATAL_ERROR "groff warns about ${PAGE}:\n${warnings}")
endif()
# Lines are compared without their leading and trailing blanks, which the
# page's indentation changes.
string(REGEX REPLACE "[ \t]*\n[ \t]*" "\n" rendered "\n${rendered}\n")
# Semicolons would split CMake's lists.
string(REPLACE ";" "<semicolon>" rendered "${rendered}")
foreach(args "" filter sharpen estimate view dialog)
  separate_arguments(args)
  execute_process(COMMAND ${CLI} ${args} --help OUTPUT_VARIABLE help)
  string(REPLACE ";" "<semicolon>" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  foreach(line IN LISTS lines)
    string(REPLACE "<semicolon>" ";" shown "${line}")
    string(LENGTH "${shown}" width)
    if(width GREATER 80)
      message(FATAL_ERROR "this line of 'nitidor-cli ${args} --help' is ${width} columns wide:\n${shown}")
    endif()
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${rendered}" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the manual page lacks this line of 'nitidor-cli ${args} --help':\n${line}")
    endif()
  endforeach()
endforeach()
