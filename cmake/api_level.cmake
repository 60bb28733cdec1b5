# Reads the interface's API level from its one definition, APP_API_LEVEL in vkrapi.h, into
# VKR_API_LEVEL ("5.3.2"): the stand-in's file version and credprime's -version report use it.
file(STRINGS ${PROJECT_SOURCE_DIR}/vkrapi/include/vkrapi.h api_level_line
     REGEX "^constexpr ApiLevel APP_API_LEVEL = {[0-9]+, [0-9]+, [0-9]+};")
if(NOT api_level_line MATCHES "{([0-9]+), ([0-9]+), ([0-9]+)}")
  message(FATAL_ERROR "vkrapi.h: no line \"constexpr ApiLevel APP_API_LEVEL = {V, R, L};\"")
endif()
set(VKR_API_LEVEL "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/vkrapi/include/vkrapi.h)
