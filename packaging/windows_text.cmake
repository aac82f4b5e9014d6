# Writes TEXT from SOURCE as Windows shows text: CR LF line ends. With
# GROFF, SOURCE is a manual page, rendered first as man shows it on a
# terminal of 80 columns, with its tables, without the terminal's bold and
# underline and without hyphenation. Text that is not plain ASCII starts
# with the UTF-8 byte order mark, by which every Windows editor knows it.
#   cmake -DSOURCE=... -DTEXT=... [-DGROFF=groff] -P windows_text.cmake
if(GROFF)
  # Read in an editor's proportional or narrow window, a justified line's
  # widened gaps look like holes in the sentence: every line is set ragged
  # right, one blank between words and between sentences, also after a
  # table that asks for adjustment again.
  file(READ ${SOURCE} page)
  string(REGEX REPLACE "(\n[.]TH [^\n]*\n)"
                       "\\1.na\n.ss 12 0\n.rn ad velmorat-ad\n.de ad\n.velmorat-ad l\n..\n" page
                       "${page}")
  if(NOT page MATCHES "\n[.]na\n")
    message(FATAL_ERROR "${SOURCE} has no .TH line to set it ragged after")
  endif()
  set(ragged ${TEXT}.ragged)
  file(WRITE ${ragged} "${page}")
  execute_process(
    COMMAND ${GROFF} -t -man -Tutf8 -rLL=78n -rHY=0 -P-cbou ${ragged}
    OUTPUT_VARIABLE content
    ERROR_VARIABLE problems
    RESULT_VARIABLE rendered)
  if(NOT rendered EQUAL 0 OR problems)
    message(FATAL_ERROR "groff could not render ${SOURCE} (${rendered}):\n${problems}")
  endif()
  file(REMOVE ${ragged})
else()
  file(READ ${SOURCE} content)
endif()
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
string(REGEX MATCH "[^\t\r\n -~]" beyond_ascii "${content}")
if(beyond_ascii)
  string(ASCII 239 187 191 byte_order_mark)
  string(PREPEND content "${byte_order_mark}")
endif()
file(WRITE ${TEXT} "${content}")
