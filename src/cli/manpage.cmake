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
string(APPEND page [=[
.SH EXAMPLES
Sharpen one photograph with the settings estimated from it:
.PP
.RS
.nf
nitidor\-cli sharpen \-\-auto photo.jpg photo\-sharp.jpg
.fi
.RE
.PP
Measure the blur on the subject only (a rectangle of 800 by 600 pixels
from the point 1200, 900) and sharpen the whole photograph with it:
.PP
.RS
.nf
nitidor\-cli estimate \-\-rect 1200 900 800 600 photo.jpg
nitidor\-cli sharpen \-\-auto \-\-measure\-rect 1200 900 800 600 photo.jpg out.jpg
.fi
.RE
.PP
Sharpen every photograph below a folder into another, made when missing,
with the same subfolders; photographs without measurable blur are left
out, and the \-\- keeps a file whose name begins with \- from being taken
for an option:
.PP
.RS
.nf
nitidor\-cli sharpen \-\-auto \-\-skip\-declined \-\-recursive \-\-out\-dir sharp \-\- photos
.fi
.RE
.PP
Run it again over the same folders, replacing the results written before:
.PP
.RS
.nf
nitidor\-cli sharpen \-\-auto \-\-recursive \-\-out\-dir sharp \-\-overwrite \-\- photos
.fi
.RE
.PP
Print the estimate of every file of a folder as JSON, one object a line:
.PP
.RS
.nf
nitidor\-cli estimate \-\-json \-\- photos > estimates.jsonl
.fi
.RE
.PP
Sharpen with settings of one's own, on two threads:
.PP
.RS
.nf
nitidor\-cli \-\-threads 2 sharpen \-\-radius 2 \-\-gauss 0.5 in.png out.png
.fi
.RE
.SH ENVIRONMENT
.TP
.B NITIDOR_THREADS
The number of threads that run the engine, 1 to 1024, or
.B all
(every processor, the default); \-\-threads takes precedence.
.TP
.B NITIDOR_SIMD
.B off
runs the portable kernels instead of the processor's vector ones; the
results are the same.
.TP
.B DISPLAY
The X display that the view and dialog commands open their windows on.
.SH "EXIT STATUS"
0 when done, 2 for bad arguments or an unusable input file, 1 for other
failures; a run over many files ends with the worst status of its files.
.SH "SEE ALSO"
.BR gimp (1)
]=])
file(WRITE ${OUT} "${page}")
