# The Windows build's install rules, its zip and its MSI. Everything lands in one flat folder, as
# an operator unpacks it (C:\Program Files\credprime): credprime.exe, vkradm.exe and the
# stand-in VKRAPI64.dll side by side, so that both programs find the DLL in their own
# folder; the example kpl.sys, from which the site's options file
# C:\ProgramData\vkr\kpl.sys is made (by the MSI, where that is missing); README.txt; and
# the three manual pages as text. The texts have CR LF line ends.
# `cpack -G ZIP` in the build folder packs the same files into credprime-VERSION-win64.zip,
# in one folder credprime; with SOURCE_DATE_EPOCH set, every file in it bears that time.
find_program(GROFF_PROGRAM groff REQUIRED)

set(windows_binaries credprime vkradm vkrapi)
install(TARGETS ${windows_binaries} RUNTIME DESTINATION .)

# With a code-signing key and certificate, each binary is signed once installed (after
# --strip): the zip, the MSI and cmake --install all carry signed binaries. The build
# folder's binaries, which the tests run, stay as linked.
set(CREDPRIME_SIGNING_KEY "" CACHE FILEPATH "Code-signing private key (PEM) for Authenticode signatures")
set(CREDPRIME_SIGNING_CERT "" CACHE FILEPATH "Code-signing certificate (PEM) for Authenticode signatures")
set(CREDPRIME_SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the signatures (optional)")
if(CREDPRIME_SIGNING_KEY OR CREDPRIME_SIGNING_CERT)
  if(NOT EXISTS "${CREDPRIME_SIGNING_KEY}" OR NOT EXISTS "${CREDPRIME_SIGNING_CERT}")
    message(FATAL_ERROR "Signing needs both CREDPRIME_SIGNING_KEY and CREDPRIME_SIGNING_CERT, as files")
  endif()
  find_program(OSSLSIGNCODE_PROGRAM osslsigncode REQUIRED)
  foreach(target IN LISTS windows_binaries)
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/windows_sign.cmake\")
credprime_sign(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${target}>\"
  \"${CREDPRIME_SIGNING_KEY}\" \"${CREDPRIME_SIGNING_CERT}\" \"${CREDPRIME_SIGNING_TIMESTAMP_URL}\"
  \"${OSSLSIGNCODE_PROGRAM}\")")
  endforeach()
endif()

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

foreach(entry IN LISTS credprime_pages)
  list(GET entry 0 page)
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

# The MSI: `cmake --build . --target msi` lays the files out with cmake --install --strip
# in msi-files/ and builds credprime-VERSION-win64.msi from them (windows_msi.cmake, with
# wixl and msibuild of msitools). The upgrade code is the product's for good.
set(CREDPRIME_MSI_UPGRADE_CODE BB51EA96-A852-4F18-A0FD-CC7CC60F068E)
find_program(WIXL_PROGRAM wixl)
find_program(MSIBUILD_PROGRAM msibuild)
find_package(Python3 COMPONENTS Interpreter)
if(WIXL_PROGRAM AND MSIBUILD_PROGRAM AND Python3_Interpreter_FOUND)
  find_program(TOUCH_PROGRAM touch REQUIRED)
  # The version's four numbers are those of the binaries' resources (windows_resources.cmake).
  set(msi_settings ${CMAKE_BINARY_DIR}/packaging/msi-settings.cmake)
  file(CONFIGURE OUTPUT ${msi_settings} CONTENT [[
# What windows_msi.cmake builds the MSI with, written at configure time.
set(WIXL "@WIXL_PROGRAM@")
set(MSIBUILD "@MSIBUILD_PROGRAM@")
set(PYTHON "@Python3_EXECUTABLE@")
set(TOUCH_PROGRAM "@TOUCH_PROGRAM@")
set(SOURCE "@PROJECT_SOURCE_DIR@/packaging/windows/credprime.wxs")
set(DATES "@PROJECT_SOURCE_DIR@/packaging/windows/msi_dates.py")
set(UPGRADE_CODE "@CREDPRIME_MSI_UPGRADE_CODE@")
set(MANUFACTURER "@CREDPRIME_COMPANY@")
if(NOT DEFINED VERSION)
  set(VERSION "@CREDPRIME_VERSION@")
  set(PRODUCT_VERSION "@rc_major@.@rc_minor@.@rc_code@.@rc_build@")
endif()
set(SIGNING_KEY "@CREDPRIME_SIGNING_KEY@")
set(SIGNING_CERT "@CREDPRIME_SIGNING_CERT@")
set(SIGNING_TIMESTAMP_URL "@CREDPRIME_SIGNING_TIMESTAMP_URL@")
set(OSSLSIGNCODE "@OSSLSIGNCODE_PROGRAM@")
]] @ONLY)
  set(msi_files ${CMAKE_BINARY_DIR}/msi-files)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_files}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${msi_files} --strip
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${msi_settings} -DSTAGING=${msi_files}
            -DOUTPUT=${CMAKE_BINARY_DIR}/credprime-${CREDPRIME_VERSION}-win64.msi
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_msi.cmake
    COMMENT "Building credprime-${CREDPRIME_VERSION}-win64.msi"
    VERBATIM)
  add_dependencies(msi ${windows_binaries} windows_texts)
endif()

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
