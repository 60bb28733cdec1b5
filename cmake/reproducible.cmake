# Reproducible builds: one commit gives the same bytes whatever folder it is built in.
# The source and build folders are mapped out of debug information, __FILE__ and the other
# macros, so neither path reaches a binary (the GNU build ID, a hash of the whole binary,
# then agrees too). The dates come from SOURCE_DATE_EPOCH when it is set (build_info.cmake);
# archives are written in deterministic mode, Debian's default for ar.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The last matching map wins, so the build folder, which may lie inside the source folder,
  # comes second.
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()
if(MINGW)
  # The linker would write the time of the link into the PE header of every .exe and .dll.
  add_link_options("LINKER:--no-insert-timestamp")
endif()
