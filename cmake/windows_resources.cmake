# What Windows shows of each binary (Properties, Details: the VERSIONINFO resource) and the
# application manifest its loader reads (run as the invoking user, Windows 7 to 11, long
# paths): a resource script configured from packaging/windows/version.rc.in for each binary
# and compiled as one of its sources by the resource compiler (windres). The versions are
# those that -version prints: the fixed four numbers are the version's two numbers, the
# number in its build code and the build number's digits (1.0.R1 and B001 give 1.0.1.1).
# Included from the top folder, where the RC language is enabled for the whole build.
#   credprime_windows_resources(TARGET FILE_NAME DESCRIPTION)
enable_language(RC)
if(NOT CREDPRIME_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.[^0-9]*([0-9]*)[^0-9]*$")
  message(FATAL_ERROR "CREDPRIME_VERSION ${CREDPRIME_VERSION} is not two numbers and a build code")
endif()
set(rc_major ${CMAKE_MATCH_1})
set(rc_minor ${CMAKE_MATCH_2})
set(rc_code ${CMAKE_MATCH_3})
if(rc_code STREQUAL "")
  set(rc_code 0)
endif()
string(REGEX REPLACE "[^0-9]" "" rc_build "${CREDPRIME_BUILD_NUMBER}")
if(rc_build STREQUAL "")
  set(rc_build 0)
endif()
foreach(number IN ITEMS rc_major rc_minor rc_code rc_build)
  math(EXPR ${number} "${${number}}") # without leading zeros, which windres reads as octal
  if(${number} GREATER 65535)
    message(FATAL_ERROR "The version ${CREDPRIME_VERSION} ${CREDPRIME_BUILD_NUMBER} has a number over 65535")
  endif()
endforeach()
set(RC_NUMBERS "${rc_major},${rc_minor},${rc_code},${rc_build}")
set(RC_VERSION "${CREDPRIME_VERSION}")
set(RC_FILE_VERSION "${CREDPRIME_VERSION} build ${CREDPRIME_BUILD_NUMBER}")
# A double quote stands doubled in a resource script's string.
string(REPLACE "\"" "\"\"" RC_COMPANY "${CREDPRIME_COMPANY}")
string(REPLACE "\"" "\"\"" RC_COPYRIGHT "${CREDPRIME_COPYRIGHT}")
set(RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/manifest.xml)

function(credprime_windows_resources target file_name description)
  set(RC_FILE_NAME ${file_name})
  get_filename_component(RC_INTERNAL_NAME ${file_name} NAME_WE)
  set(RC_DESCRIPTION "${description}")
  if(file_name MATCHES "\\.dll$")
    set(RC_FILE_TYPE VFT_DLL)
    set(RC_MANIFEST_ID 2)
  else()
    set(RC_FILE_TYPE VFT_APP)
    set(RC_MANIFEST_ID 1)
  endif()
  set(script ${CMAKE_BINARY_DIR}/resources/${RC_INTERNAL_NAME}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # The compiler reads the manifest by name from the script; a change to it compiles again.
  set_source_files_properties(${script} TARGET_DIRECTORY ${target}
                              PROPERTIES OBJECT_DEPENDS ${RC_MANIFEST})
endfunction()
