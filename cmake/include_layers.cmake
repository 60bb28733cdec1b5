# The stand-in library's layers, checked: every include in vkrapi/ names its header by the
# path from the library's folder (or, for the public interface, its name in include/), and
# points to the file's own layer or one below it, never up. Run by the build before the
# library is compiled, so that an include pointing up fails the build at once:
#   cmake -DVKRAPI_DIR=... -DSTAMP=... -P include_layers.cmake
#
# The layers, from the top: client/ (the eight operations, vkradm's calls, the options
# file), server/ (the embedded server, a node's files, the credentials), the return codes
# at the top of the folder, platform/ (the cryptography and the default site), files/ (the
# file layer and its walk), and include/ (the public interface).
cmake_minimum_required(VERSION 3.25)
set(layer_names client server . platform files include)

# Sets VARIABLE to the rank of the layer named (0 the top), or -1 for no layer of vkrapi/.
function(layer_rank variable name)
  list(FIND layer_names "${name}" rank)
  set(${variable} ${rank} PARENT_SCOPE)
endfunction()

# Sets VARIABLE to the layer of the file at PATH, relative to vkrapi/.
function(layer_of_file variable path)
  string(REGEX MATCH "^[^/]+/" folder "${path}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  layer_rank(rank "${folder}")
  if(rank EQUAL -1)
    layer_rank(rank ".")
  endif()
  set(${variable} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${VKRAPI_DIR} ${VKRAPI_DIR}/*.h ${VKRAPI_DIR}/*.cpp)
file(GLOB public_headers RELATIVE ${VKRAPI_DIR}/include ${VKRAPI_DIR}/include/*.h)
set(faults "")
foreach(source IN LISTS sources)
  layer_of_file(from "${source}")
  file(STRINGS ${VKRAPI_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+/" folder "${header}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
    if(header MATCHES "(^|/)\\.\\.?/")
      list(APPEND faults "${source}: ${header}: a relative path (name it from vkrapi/)")
      continue()
    elseif(folder STREQUAL "secure")
      continue() # the program's secure layer, below every layer here
    elseif(folder STREQUAL "")
      if(header IN_LIST public_headers)
        layer_rank(to include)
      elseif(EXISTS ${VKRAPI_DIR}/${header})
        layer_rank(to .)
      else()
        list(APPEND faults "${source}: ${header}: no such header in vkrapi/ or vkrapi/include/")
        continue()
      endif()
    else()
      layer_rank(to "${folder}")
      if(to EQUAL -1 OR NOT EXISTS ${VKRAPI_DIR}/${header})
        list(APPEND faults "${source}: ${header}: no such header in vkrapi/")
        continue()
      endif()
    endif()
    if(to LESS from)
      list(GET layer_names ${from} from_name)
      list(GET layer_names ${to} to_name)
      list(APPEND faults "${source}: ${header}: points up, from ${from_name} to ${to_name}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "vkrapi/ includes against its layers:\n  ${text}")
endif()
file(TOUCH ${STAMP})
