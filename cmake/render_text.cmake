# Writes a text file for reading on Windows: lines ending in CR LF. With PAGE, the text is
# that manual page formatted by groff as plain text (no bold, underline, overstrike or hyphenation);
# any warning of groff's stops the build. The page is formatted for Windows (-rwindows=1): it
# names the Windows build's files and leaves out what only Linux has. Run as
#   cmake -DOUTPUT=... (-DINPUT=... | -DPAGE=... -DGROFF=...) -P render_text.cmake
if(DEFINED PAGE)
  execute_process(COMMAND ${GROFF} -ww -t -man -Tascii -P-cbou -rHY=0 -rwindows=1 ${PAGE}
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not format ${PAGE} cleanly (${status}): ${warnings}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
