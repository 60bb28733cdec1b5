# The Windows build's install rules and its zip. Everything lands in one flat folder, as
# an operator unpacks it (C:\Program Files\credprime): credprime.exe, vkradm.exe and the
# stand-in VKRAPI64.dll side by side, so that both programs find the DLL in their own
# folder; the example kpl.sys, read there by the library when VKR_CONFIG is unset;
# README.txt; and the three manual pages as text. The texts have CR LF line ends.
# `cpack -G ZIP` in the build folder packs the same files into credprime-VERSION-win64.zip,
# in one folder credprime; with SOURCE_DATE_EPOCH set, every file in it bears that time.
find_program(GROFF_PROGRAM groff REQUIRED)

install(TARGETS credprime vkradm vkrapi RUNTIME DESTINATION .)

set(windows_texts ${CMAKE_BINARY_DIR}/windows-texts)
set(text_outputs)
# Makes the text file NAME in windows_texts and installs it; the rest is render_text.cmake's
# arguments after OUTPUT, and the source the text depends on.
function(windows_text name source)
  set(output ${windows_texts}/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_texts}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} ${ARGN}
            -P ${PROJECT_SOURCE_DIR}/cmake/render_text.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/render_text.cmake
    COMMENT "Writing ${name} for Windows"
    VERBATIM)
  install(FILES ${output} DESTINATION .)
  set(text_outputs ${text_outputs} ${output} PARENT_SCOPE)
endfunction()

foreach(page credprime.1 vkradm.8 kpl.sys.5)
  windows_text(${page}.txt ${PROJECT_SOURCE_DIR}/man/${page}
               -DPAGE=${PROJECT_SOURCE_DIR}/man/${page} -DGROFF=${GROFF_PROGRAM})
endforeach()
windows_text(kpl.sys ${PROJECT_SOURCE_DIR}/packaging/windows/kpl.sys
             -DINPUT=${PROJECT_SOURCE_DIR}/packaging/windows/kpl.sys)
set(VERSION ${CREDPRIME_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY)
windows_text(README.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
             -DINPUT=${CMAKE_BINARY_DIR}/packaging/README.txt)
add_custom_target(windows_texts ALL DEPENDS ${text_outputs})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME credprime)
set(CPACK_PACKAGE_VERSION ${CREDPRIME_VERSION})
set(CPACK_PACKAGE_FILE_NAME credprime-${CREDPRIME_VERSION}-win64)
# One folder, credprime, whatever the zip's name: unpacked into C:\Program Files, it is
# C:\Program Files\credprime.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /credprime)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake)
include(CPack)
