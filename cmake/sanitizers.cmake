# CREDPRIME_SANITIZE: every target of the build (the program, the stand-in, vkradm, the test
# double and the tests) compiled and linked with AddressSanitizer and UndefinedBehaviorSanitizer,
# and any report ends the process. Included before the targets are defined.
#
# CREDPRIME_FUZZ: every target compiled with libFuzzer's coverage instrumentation and the same
# two sanitizers, so that a fuzz target links the objects that the rest of the build uses;
# only the fuzz targets link libFuzzer itself (add_fuzz_test).
option(CREDPRIME_SANITIZE "Build everything with AddressSanitizer and UBSan (needs clang)" OFF)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  if(CREDPRIME_SANITIZE)
    message(FATAL_ERROR "CREDPRIME_SANITIZE needs clang (the asan preset sets clang++)")
  endif()
  if(CREDPRIME_FUZZ)
    message(FATAL_ERROR "The fuzz targets need clang (the fuzz preset sets clang++)")
  endif()
endif()

if(CREDPRIME_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(CREDPRIME_SANITIZE OR CREDPRIME_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
