# Install rules: the program to bin/, the stand-in's administration command to sbin/, the
# stand-in library to the library folder, the manual pages, and the example client options
# file to the documentation's examples. Two components, one per Debian package:
# credprime (the program) and standin (everything of the stand-in library).
# The Windows build has its own flat layout and its zip (windows_package.cmake).

# The manual pages of man/, each with the component that carries it; each page is installed
# in the folder of its section (the digit that ends its name). Windows installs them as text.
set(credprime_pages "credprime.1\;credprime" "vkradm.8\;standin" "kpl.sys.5\;standin")

if(CREDPRIME_PLATFORM STREQUAL "windows")
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
  return()
endif()
include(GNUInstallDirs)

# Folders made by the install and in the packages are 0755 whatever the umask of whoever
# builds (an umask of 002 would make them group-writable, and the stand-in refuses a file
# below such a folder).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Installed binaries have no RUNPATH: they find whichever libvkrapi.so.5 the system provides,
# so a site's real client library can take the stand-in's place. In the build tree theirs is
# $ORIGIN alone. CMake, for a RUNPATH that the install is to edit, links a trailing ':'
# after it, which the loader reads as an empty entry, the current folder: a library left in
# whatever folder the program is started from would run before main. So the two are
# linked with the RUNPATH they keep in the build tree, which CMake then leaves as it is, and
# the install removes it.
if(CREDPRIME_PLATFORM STREQUAL "posix")
  set_target_properties(credprime vkradm PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                                                    INSTALL_RPATH "$ORIGIN")
endif()

# An install copies nothing unless everything it installs is built: after a build of some
# targets only (scripts/try builds the two programs) it would otherwise copy the binaries
# and then stop at the first manual page that is missing.
set(built_outputs $<TARGET_FILE:credprime> $<TARGET_FILE:vkradm> $<TARGET_FILE:vkrapi>)
foreach(entry IN LISTS credprime_pages)
  list(GET entry 0 page)
  list(APPEND built_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
install(CODE "
  foreach(file IN ITEMS ${built_outputs})
    if(NOT EXISTS \"\${file}\")
      message(FATAL_ERROR \"Nothing installed: \${file} is not built. Build everything first: cmake --build ${CMAKE_BINARY_DIR}\")
    endif()
  endforeach()" ALL_COMPONENTS)

install(TARGETS credprime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT credprime)
install(TARGETS vkradm RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT standin)
if(CREDPRIME_PLATFORM STREQUAL "posix")
  install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/credprime\")"
          COMPONENT credprime)
  install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/vkradm\")"
          COMPONENT standin)
endif()
# Only the run-time library and its SONAME link: nothing here builds against the stand-in.
# Its folder is chosen when the install runs: the GNU layout's, or lib64 in the Red Hat
# layout that the RPMs name in CREDPRIME_PACKAGE_LAYOUT (package_layout.cmake).
install(CODE "set(credprime_libdir \"${CMAKE_INSTALL_LIBDIR}\")
if(\"\$ENV{CREDPRIME_PACKAGE_LAYOUT}\" STREQUAL \"redhat\")
  set(credprime_libdir lib64)
endif()" COMPONENT standin)
install(TARGETS vkrapi
        LIBRARY DESTINATION "\${credprime_libdir}" NAMELINK_SKIP COMPONENT standin)

# The manual pages, compressed as Debian installs them, into man/ of the build folder; gzip -n
# keeps no name or date, so the result depends on the page's text alone.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_outputs)
foreach(entry IN LISTS credprime_pages)
  list(GET entry 0 page)
  list(GET entry 1 component)
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(destination ${CMAKE_INSTALL_MANDIR}/man${section})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND man_outputs ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${man_outputs})

# The example options file is the sample that scripts/try uses, with the site at the
# stand-in's default folders.
file(READ ${PROJECT_SOURCE_DIR}/sample/kpl.sys sample_options)
string(REPLACE "@SITE@" "/var/lib/vkr" example_options "${sample_options}")
string(REGEX REPLACE "\n\\* scripts/try [^\n]*\n" "\n* Copy it to /etc/vkr/kpl.sys, or name it with VKR_CONFIG.\n"
       example_options "${example_options}")
if(example_options MATCHES "@SITE@|scripts/try")
  message(FATAL_ERROR "sample/kpl.sys no longer has the form the example is made from")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/example/kpl.sys CONTENT "${example_options}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/example/kpl.sys
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT standin)
