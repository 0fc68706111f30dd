# Writes the manual page of nitidor-cli from its own --help texts, so the two
# cannot drift: cmake -DCLI=<nitidor-cli> -DOUT=<page> -P manpage.cmake
set(commands filter sharpen estimate view dialog)

# Text as roff that shows it as it stands, in a no-fill block.
function(roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line that starts with a dot or a quote would be taken for a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} --help failed")
  endif()
  roff_block("${text}" block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CLI} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
help_of(page)
set(page ".TH NITIDOR\\-CLI 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
nitidor\\-cli \\- sharpen blurred photographs by deconvolution, without GIMP
.SH SYNOPSIS
.B nitidor\\-cli
\\fICOMMAND\\fR [\\fIOPTIONS\\fR]
.SH DESCRIPTION
nitidor\\-cli runs the Nitidor GIMP plug-in's own filter design and engine on
image files.
.PP
${page}")
foreach(command ${commands})
  string(TOUPPER "${command}" title)
  help_of(block ${command})
  string(APPEND page ".SH \"${title} COMMAND\"\n${block}")
endforeach()
string(APPEND page ".SH \"SEE ALSO\"\n.BR gimp (1)\n")
file(WRITE ${OUT} "${page}")
