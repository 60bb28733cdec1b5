# CPack's post-build script for the Windows zip: packs it again from CPack's staging folder,
# with Info-ZIP's zip, so that the same files give the same bytes: the files in sorted
# order (CPack takes them in the order the file system lists them), no folder entries (the
# folder is made on unpacking, and its mode, which the umask chooses, stays out), no owner
# and no times beyond the one that every zip has, and that one, with SOURCE_DATE_EPOCH set,
# that time (in UTC, as a zip's time has no zone).
find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
set(ENV{TZ} UTC)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
       ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT files)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND ${TOUCH_PROGRAM} -d @$ENV{SOURCE_DATE_EPOCH} -- ${files}
                    WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Could not give the files of ${package} the time SOURCE_DATE_EPOCH")
    endif()
  endif()
  file(REMOVE ${package})
  execute_process(COMMAND ${ZIP_PROGRAM} -q -X -D -9 ${package} -- ${files}
                  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not pack ${package} again in sorted order")
  endif()
endforeach()
