# Reads the interface's API level from its one definition, APP_API_LEVEL in vkrapi.h, into
# VKR_API_LEVEL ("5.3.2"): the stand-in's file version and credprime's -version report use it.
# The level stays written in the header, not made by the build, because the header is the
# whole interface: whatever compiles against it (the program, the stand-in, the test double,
# a site's own code) reads the level there without a generated file beside it.
file(STRINGS ${PROJECT_SOURCE_DIR}/vkrapi/include/vkrapi.h api_level_line
     REGEX "^constexpr ApiLevel APP_API_LEVEL = {[0-9]+, [0-9]+, [0-9]+};")
if(NOT api_level_line MATCHES "{([0-9]+), ([0-9]+), ([0-9]+)}")
  message(FATAL_ERROR "vkrapi.h: no line \"constexpr ApiLevel APP_API_LEVEL = {V, R, L};\"")
endif()
set(api_version ${CMAKE_MATCH_1})
set(api_release ${CMAKE_MATCH_2})
set(api_level ${CMAKE_MATCH_3})
set(VKR_API_LEVEL "${api_version}.${api_release}.${api_level}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/vkrapi/include/vkrapi.h)

# The compiler must see the level that was read: a build of everything (every preset but
# fuzz, which builds its targets only) compiles this check, which stops it when the line read
# is not the definition in force (a second definition, or one inside a condition).
set(api_level_check ${CMAKE_BINARY_DIR}/api_level_check.cpp)
file(CONFIGURE OUTPUT ${api_level_check} CONTENT [[
// Made by cmake/api_level.cmake: the level the build read from vkrapi.h is the compiler's.
#include "vkrapi.h"

static_assert(APP_API_LEVEL.version == @api_version@ && APP_API_LEVEL.release == @api_release@ &&
                  APP_API_LEVEL.level == @api_level@,
              "vkrapi.h: the build read the API level @VKR_API_LEVEL@ from a line that is not "
              "the definition of APP_API_LEVEL in force (cmake/api_level.cmake)");
]] @ONLY)
add_library(api_level_check OBJECT ${api_level_check})
target_include_directories(api_level_check PRIVATE ${PROJECT_SOURCE_DIR}/vkrapi/include)
