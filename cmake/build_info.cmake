# The build information that credprime prints with -version and -V, in the header
# build_info.h made from source/build_info.h.in: the product's banner, the version, the build
# number, the interface's API level, the build host and its OS, and the build's date in two
# layouts. Included by the top folder:
#   credprime_build_info(TARGET)   writes build_info.h for TARGET, which includes it
#   CREDPRIME_PRODUCT_BANNER       the banner of -V ("PRODUCT Version VERSION")
# The header is written when the build is configured, so that a build with nothing changed
# rebuilds nothing, and only when its text changes. Its dates are those of SOURCE_DATE_EPOCH
# when it is set; else, in a git checkout, of the last commit (a commit has the build
# configured again); else of the configure run.
#
# Run as a script, it writes the header from the values given, with the dates of
# SOURCE_DATE_EPOCH when it is set, else of the run:
#   cmake -DTEMPLATE=... -DOUTPUT=... -DBI_PRODUCT=... -DBI_VERSION=... -DBI_BUILD_NUMBER=...
#         -DBI_API_LEVEL=... -DBI_HOST=... -DBI_OS=... -P build_info.cmake

# Sets VARIABLE to the banner of -V for PRODUCT at VERSION.
function(build_info_banner variable product version)
  set(${variable} "${product} Version ${version}" PARENT_SCOPE)
endfunction()

# Writes OUTPUT from TEMPLATE with the caller's BI_ values and the dates of now, or of
# SOURCE_DATE_EPOCH when it is set (string(TIMESTAMP) honours it), so two builds of one
# commit with the same epoch print the same report.
function(build_info_write template output)
  build_info_banner(BI_PRODUCT_BANNER "${BI_PRODUCT}" "${BI_VERSION}")
  string(TIMESTAMP weekday "%a" UTC)
  string(TIMESTAMP month "%b" UTC)
  string(TIMESTAMP day "%d" UTC)
  string(TIMESTAMP clock "%H:%M:%S" UTC)
  string(TIMESTAMP year "%Y" UTC)
  # The date command pads the day of the month with a space, not a zero.
  string(REGEX REPLACE "^0" " " day "${day}")
  set(BI_DATE "${weekday} ${month} ${day} ${clock} UTC ${year}")
  string(TIMESTAMP BI_TIMESTAMP "%Y-%m-%dT%H:%M:%S+00" UTC)
  configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  build_info_write(${TEMPLATE} ${OUTPUT})
  return()
endif()

build_info_banner(CREDPRIME_PRODUCT_BANNER "${CREDPRIME_PRODUCT}" "${CREDPRIME_VERSION}")

# The epoch of the last commit into VARIABLE when the source folder is the top of a git
# checkout (and a new commit, which moves HEAD, has the build configured again); else empty.
function(build_info_commit_epoch variable)
  set(${variable} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-path logs/HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_paths OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  string(REPLACE "\n" ";" git_paths "${git_paths}")
  list(LENGTH git_paths git_path_count)
  if(NOT git_status EQUAL 0 OR NOT git_path_count EQUAL 2)
    return()
  endif()
  list(GET git_paths 0 git_top)
  list(GET git_paths 1 git_head_log)
  file(REAL_PATH "${git_top}" git_top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
  if(NOT git_top STREQUAL source_top)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${git_head_log}" git_head_log BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  if(EXISTS "${git_head_log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_head_log}")
  endif()
  set(${variable} "${epoch}" PARENT_SCOPE)
endfunction()

function(credprime_build_info target)
  set(template ${PROJECT_SOURCE_DIR}/source/build_info.h.in)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(BI_PRODUCT "${CREDPRIME_PRODUCT}")
  set(BI_VERSION "${CREDPRIME_VERSION}")
  set(BI_BUILD_NUMBER "${CREDPRIME_BUILD_NUMBER}")
  set(BI_API_LEVEL "${VKR_API_LEVEL}")
  cmake_host_system_information(RESULT BI_HOST QUERY HOSTNAME)
  string(REGEX MATCH "^[0-9]+" os_major "${CMAKE_HOST_SYSTEM_VERSION}")
  set(BI_OS "${CMAKE_HOST_SYSTEM_NAME} ${os_major}")

  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    build_info_commit_epoch(epoch)
  endif()
  # The dates are taken with SOURCE_DATE_EPOCH as chosen above (unset: the time of this run);
  # the configure run's own environment is given back at once.
  set(had_epoch FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
    set(given_epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  build_info_write(${template} ${generated}/build_info.h)
  if(had_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${given_epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  target_include_directories(${target} PRIVATE ${generated})
endfunction()
