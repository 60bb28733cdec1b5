# Run by cpack once it has staged the packages' files, before dpkg-shlibdeps reads the
# credprime package's binary: a debian/shlibs.local beside it says that libvkrapi.so.5
# brings no dependency of its own. credprime's one dependency on the library is then the
# virtual package named in its Depends, whichever package of the building machine (the
# stand-in, a site's own client) has that library installed. cpack removes the debian/
# folder before it packs the files.
if(CPACK_GENERATOR STREQUAL "DEB") # rpmbuild computes the RPMs' dependencies its own way
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/credprime/debian/shlibs.local" "libvkrapi 5\n")
endif()
