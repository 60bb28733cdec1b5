# CPack's per-generator project file (CPACK_PROJECT_CONFIG_FILE), read once for each
# generator before it installs the components into its staging folder. The RPMs take the
# Red Hat layout (CREDPRIME_PACKAGE_LAYOUT redhat: the library in lib64, each package's
# documents in a folder of its RPM's name); every other generator the GNU layout with the
# Debian packages' names. The install rules read the choice when they run (install.cmake,
# packaging.cmake), in this same process.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(ENV{CREDPRIME_PACKAGE_LAYOUT} redhat)
else()
  unset(ENV{CREDPRIME_PACKAGE_LAYOUT})
endif()
