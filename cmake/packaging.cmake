# Debian packages, made by `cpack -G DEB` in a build folder from the install rules'
# components: credprime (the program and its page), which depends on whatever package
# provides libvkrapi.so.5 (the virtual package libvkrapi5), and libvkrapi5-standin (the
# stand-in library, vkradm, their pages, the example options file), which provides it.
# With SOURCE_DATE_EPOCH set, the packages' dates come from it and two builds of one commit
# give the same packages.
if(NOT CREDPRIME_PLATFORM STREQUAL "posix")
  return()
endif()

set(CREDPRIME_PACKAGE_MAINTAINER "credprime developers <credprime@example.org>"
    CACHE STRING "Maintainer field of the Debian packages: a name and an address")
set(CREDPRIME_LIBRARY_PROVIDES "libvkrapi5") # the virtual package of libvkrapi.so.5
set(credprime_package credprime)            # the package of the credprime component
set(standin_package libvkrapi5-standin)     # the package of the standin component

# What each package must carry in /usr/share/doc/PACKAGE: its copyright file and, compressed
# as Debian's tools do it (no name, no date), its changelog.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(VERSION ${CREDPRIME_VERSION})
set(MAINTAINER ${CREDPRIME_PACKAGE_MAINTAINER})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${packaging_dir}/changelog > ${packaging_dir}/changelog.gz
  DEPENDS ${packaging_dir}/changelog
  COMMENT "Compressing the packages' changelog")
add_custom_target(package_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
foreach(component credprime standin)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_package}
          COMPONENT ${component} EXCLUDE_FROM_ALL) # for the packages only
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME credprime)
set(CPACK_PACKAGE_VERSION ${CREDPRIME_VERSION})
set(CPACK_PACKAGE_CONTACT ${CREDPRIME_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL credprime standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE credprime)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# credprime links libvkrapi.so.5 from the build tree, which no installed package owns; its
# dependency on the library is the virtual package, named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CREDPRIME_PACKAGE_NAME ${credprime_package})
set(CPACK_DEBIAN_CREDPRIME_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_CREDPRIME_PACKAGE_DEPENDS ${CREDPRIME_LIBRARY_PROVIDES})
# ... and only there: dpkg-shlibdeps would add it again from an installed library's shlibs.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/no_library_dependency.cmake)
set(CPACK_COMPONENT_CREDPRIME_DESCRIPTION
"set up the backup interface's storage manager password
credprime sets up the password with which the Ostrelda database's backup
interface signs on to its Vesmar Storage Manager server. An operator runs it
once at a console: it checks the storage manager's client library and the
client's options, asks for the current password and, if wanted, a new one
typed twice, each with a masked line editor, signs on, has the server take the
password, and signs off.")

set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME ${standin_package})
set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_STANDIN_PACKAGE_PROVIDES ${CREDPRIME_LIBRARY_PROVIDES})
set(CPACK_DEBIAN_STANDIN_PACKAGE_CONFLICTS ${CREDPRIME_LIBRARY_PROVIDES})
set(CPACK_DEBIAN_STANDIN_PACKAGE_REPLACES ${CREDPRIME_LIBRARY_PROVIDES})
# Its own postinst and postrm take the place of the ones CPack would write, which only run
# ldconfig: the trigger does that.
set(CPACK_DEBIAN_STANDIN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_COMPONENT_STANDIN_DESCRIPTION
"stand-in storage manager client library, with an embedded server
A stand-in for the Vesmar Storage Manager client library, libvkrapi.so.5, for
machines where the real client is not installed. It answers credprime and the
backups as the real library does, from an embedded server that keeps one
salted record per node in a folder of this machine, and stores the client's
password file for sign-ons without a prompt. vkradm registers nodes, expires
passwords, shows a node's state and signs on with the stored password.")

include(CPack)
