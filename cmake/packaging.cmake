# Debian packages and RPMs, made by `cpack -G DEB` and `cpack -G RPM` in a build folder from
# the install rules' components: credprime (the program and its page), which depends on
# whatever package provides libvkrapi.so.5 (Debian: the virtual package libvkrapi5; RPM:
# the library's soname, as rpmbuild computes it), and libvkrapi5-standin (the stand-in
# library, vkradm, their pages, the example options file), which provides it. The RPMs take
# the Red Hat layout (the library in /usr/lib64: package_layout.cmake). With
# SOURCE_DATE_EPOCH set, the packages' dates come from it and two builds of one commit give
# the same packages.
if(NOT CREDPRIME_PLATFORM STREQUAL "posix")
  return()
endif()

set(CREDPRIME_PACKAGE_MAINTAINER "credprime developers <credprime@example.org>"
    CACHE STRING "Maintainer field of the Debian packages: a name and an address")
set(CREDPRIME_LIBRARY_PROVIDES "libvkrapi5") # the virtual package of libvkrapi.so.5
set(credprime_package credprime)            # the package of the credprime component
set(standin_package libvkrapi5-standin)     # the package of the standin component (Debian)
# The stand-in's RPM: named as Red Hat names a program's library package, not by its
# soname, which Debian's name carries (rpmlint holds a lib* package to a library's policy).
set(standin_rpm vkrapi-standin)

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
# The folder is named by the package: the RPM's own name in the Red Hat layout
# (package_layout.cmake).
set(credprime_rpm credprime)
foreach(component credprime standin)
  install(CODE "set(package_name ${${component}_package})
if(\"\$ENV{CREDPRIME_PACKAGE_LAYOUT}\" STREQUAL \"redhat\")
  set(package_name ${${component}_rpm})
endif()" COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/changelog.gz
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/\${package_name}"
          COMPONENT ${component} EXCLUDE_FROM_ALL) # for the packages only
endforeach()

set(CPACK_GENERATOR DEB RPM)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_layout.cmake)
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
set(credprime_summary "set up the backup interface's storage manager password")
set(credprime_description
"credprime sets up the password with which the Ostrelda database's backup
interface signs on to its Vesmar Storage Manager server. An operator runs it
once at a console: it checks the storage manager's client library and the
client's options, asks for the current password and, if wanted, a new one
typed twice, each with a masked line editor, signs on, has the server take the
password, and signs off.")
set(CPACK_COMPONENT_CREDPRIME_DESCRIPTION "${credprime_summary}\n${credprime_description}")

set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME ${standin_package})
set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_STANDIN_PACKAGE_PROVIDES ${CREDPRIME_LIBRARY_PROVIDES})
set(CPACK_DEBIAN_STANDIN_PACKAGE_CONFLICTS ${CREDPRIME_LIBRARY_PROVIDES})
set(CPACK_DEBIAN_STANDIN_PACKAGE_REPLACES ${CREDPRIME_LIBRARY_PROVIDES})
# The scripts that run when the stand-in's package goes, one for each kind of package, say
# in the same words what is left of the site (packaging/kept_site.sh, named by the package).
function(removal_script template output package)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/kept_site.sh KEPT_SITE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/kept_site.sh)
  set(PACKAGE ${package})
  string(CONFIGURE "${KEPT_SITE}" KEPT_SITE @ONLY)
  string(STRIP "${KEPT_SITE}" KEPT_SITE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${template} ${output} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
removal_script(postrm.in ${packaging_dir}/deb/postrm ${standin_package})
removal_script(rpm/postun.in ${packaging_dir}/rpm/postun ${standin_rpm})
# Its own postinst and postrm take the place of the ones CPack would write, which only run
# ldconfig: the trigger does that.
set(CPACK_DEBIAN_STANDIN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${packaging_dir}/deb/postrm)
set(standin_summary "stand-in storage manager client library, with an embedded server")
set(standin_description
"A stand-in for the Vesmar Storage Manager client library, libvkrapi.so.5, for
machines where the real client is not installed. It answers credprime and the
backups as the real library does, from an embedded server that keeps one
salted record per node in a folder of this machine, and stores the client's
password file for sign-ons without a prompt. vkradm registers nodes, expires
passwords, shows a node's state and signs on with the stored password.")
set(CPACK_COMPONENT_STANDIN_DESCRIPTION "${standin_summary}\n${standin_description}")

# The RPMs: the same components and names. Their dependencies are the ones rpmbuild computes
# from the binaries (credprime requires libvkrapi.so.5()(64bit), which the stand-in
# provides, with the C library's and OpenSSL's versions); the stand-in also provides the
# virtual libvkrapi5, as in Debian. Its scriptlets run ldconfig and keep the site's data.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-Proprietary")
set(CPACK_RPM_PACKAGE_VENDOR ${CREDPRIME_COMPANY})
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_COMPRESSION_TYPE xz)
# The packager is the Debian packages' maintainer; the build time, the files' times and the
# build host do not depend on the build (with SOURCE_DATE_EPOCH set, its time). rpmbuild
# opens a package database to check build requirements, which these packages have none of:
# it is one of its own build folder's, not the builder's (~/.rpmdb, which it would create).
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CREDPRIME_PACKAGE_MAINTAINER}
%define _dbpath %{_topdir}/rpmdb
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
# What a Red Hat system's own folders are: owned by its filesystem package, not by these.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/sbin /usr/lib64
     /usr/share/man /usr/share/man/man1 /usr/share/man/man5 /usr/share/man/man8)
# The changelog in RPM's form, from the Debian one: "* DAY MON DD YYYY WHO - VERSION-RELEASE",
# then each entry as "- ...".
file(READ ${packaging_dir}/changelog debian_changelog)
if(NOT debian_changelog MATCHES "\n -- ([^\n]+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
  message(FATAL_ERROR "packaging/changelog.in no longer has the trailer line of a Debian changelog")
endif()
set(rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${CREDPRIME_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}\n")
string(REGEX MATCHALL "\n  \\* [^\n]+" entries "${debian_changelog}")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n  \\* " "- " entry "${entry}")
  string(APPEND rpm_changelog "${entry}\n")
endforeach()
file(WRITE ${packaging_dir}/rpm-changelog "${rpm_changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${packaging_dir}/rpm-changelog)

set(CPACK_RPM_CREDPRIME_PACKAGE_NAME ${credprime_rpm})
# An RPM's summary begins with a capital, a Debian synopsis does not.
function(rpm_summary variable text)
  string(SUBSTRING "${text}" 0 1 first)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${variable} "${first}${rest}" PARENT_SCOPE)
endfunction()
rpm_summary(CPACK_RPM_CREDPRIME_PACKAGE_SUMMARY ${credprime_summary})
set(CPACK_RPM_CREDPRIME_PACKAGE_DESCRIPTION ${credprime_description})
set(CPACK_RPM_CREDPRIME_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_CREDPRIME_USER_FILELIST
    "%license /usr/share/doc/${credprime_rpm}/copyright"
    "%doc /usr/share/doc/${credprime_rpm}/changelog.gz")
set(CPACK_RPM_STANDIN_PACKAGE_NAME ${standin_rpm})
rpm_summary(CPACK_RPM_STANDIN_PACKAGE_SUMMARY ${standin_summary})
set(CPACK_RPM_STANDIN_PACKAGE_DESCRIPTION ${standin_description})
set(CPACK_RPM_STANDIN_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_RPM_STANDIN_PACKAGE_PROVIDES ${CREDPRIME_LIBRARY_PROVIDES})
set(CPACK_RPM_STANDIN_POST_INSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm/post)
set(CPACK_RPM_STANDIN_POST_UNINSTALL_SCRIPT_FILE ${packaging_dir}/rpm/postun)
# Red Hat's shared libraries are executable (Debian's are not: its install rule's mode).
get_target_property(library_version vkrapi VERSION)
set(CPACK_RPM_STANDIN_USER_FILELIST
    "%attr(0755,root,root) /usr/lib64/libvkrapi.so.${library_version}"
    "%license /usr/share/doc/${standin_rpm}/copyright"
    "%doc /usr/share/doc/${standin_rpm}/changelog.gz"
    "%doc /usr/share/doc/credprime/examples/kpl.sys")

include(CPack)
