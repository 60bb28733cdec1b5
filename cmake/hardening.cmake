# Hardened as Debian builds its packages (dpkg-buildflags with hardening=+all), for every
# target: position-independent executables, a strong stack protector, stack clash and
# control-flow protection, fortified C library calls, format checks, and a read-only GOT
# bound at start-up (relro, now). Binding at start-up also keeps the dynamic linker's lazy
# resolver, which saves the vector registers (that may hold password bytes) on the stack,
# out of every call made with a password. Included before the targets are defined.
#
# _FORTIFY_SOURCE is left out where it cannot help or gets in the way: without optimisation
# (Debug, as the asan and fuzz presets build) glibc's checks are not there and it only
# warns; and under AddressSanitizer the fortified __*_chk functions would take the place of
# the calls that the sanitizer intercepts and checks more closely.
#
# MinGW: the stack protector (libssp, linked in with the static runtime), fortified calls,
# and the PE image flags (ASLR with high entropy, a non-executable stack and heap) spelled
# out, though the linker sets them today. Windows probes every large stack frame anyway
# (___chkstk_ms), which is what stack clash protection does on Linux; -fcf-protection
# (Intel CET's indirect-branch marks) has no use in a PE image, and PIE is ELF's.
include(CheckPIESupported)

# Every target's code is position-independent: the static libraries that go into the shared
# library need it, and the executables are then PIE. This is the one place that says so; in
# a PE image it does nothing.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(NOT CREDPRIME_SANITIZE AND NOT CREDPRIME_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

if(MINGW)
  # The driver links libssp, which the protector and the fortified calls need, only when told.
  add_link_options(-fstack-protector-strong)
  add_link_options("LINKER:--dynamicbase" "LINKER:--nxcompat" "LINKER:--high-entropy-va")
else()
  check_pie_supported(LANGUAGES CXX) # without it the executables would not be linked as PIE
  add_compile_options(-fstack-clash-protection -fcf-protection)
  add_link_options("LINKER:-z,relro" "LINKER:-z,now")
endif()
