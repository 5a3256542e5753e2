# SPDX-License-Identifier: MIT
# Lays out the package's native libraries under OUT/<rid>/native/ (cmake -P):
# libvtnh.so of this build for HOST_RID, and of each cross build in CROSS
# ("rid=build-dir;...") that exists when this runs. Each libvtnh.so finds
# what it needs of yyjson beside it ($ORIGIN): a shared yyjson is copied
# there under its SONAME; a static one is linked in already.
#   -DOUT= -DHOST_RID= -DHOST_LIB= -DHOST_YYJSON= -DCROSS= -DPATCHELF= -DREADELF=
cmake_minimum_required(VERSION 3.25)

function(stage rid lib yyjson)
  set(dir ${OUT}/${rid}/native)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  # The library under the name hosts load it by (libvtnh.so), its links resolved.
  file(REAL_PATH ${lib} real)
  file(COPY_FILE ${real} ${dir}/libvtnh.so)
  execute_process(COMMAND ${PATCHELF} --set-rpath $ORIGIN ${dir}/libvtnh.so RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "patchelf failed on ${dir}/libvtnh.so")
  endif()
  if(yyjson MATCHES "\\.so")
    file(REAL_PATH ${yyjson} yreal)
    execute_process(COMMAND ${READELF} -d ${yreal} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
    string(REGEX MATCH "Library soname: \\[([^]]+)\\]" m "${dyn}")
    if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "no SONAME in ${yreal}")
    endif()
    file(COPY_FILE ${yreal} ${dir}/${CMAKE_MATCH_1})
  endif()
  message(STATUS "package natives: ${rid}")
endfunction()

stage(${HOST_RID} ${HOST_LIB} "${HOST_YYJSON}")
foreach(entry IN LISTS CROSS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 rid)
  list(GET pair 1 build)
  file(REMOVE_RECURSE ${OUT}/${rid})
  if(EXISTS ${build}/libvtnh.so.1 AND EXISTS ${build}/CMakeCache.txt)
    file(STRINGS ${build}/CMakeCache.txt line REGEX "^VTNH_YYJSON_LIBRARY:")
    string(REGEX REPLACE "^[^=]*=" "" yyjson "${line}")
    stage(${rid} ${build}/libvtnh.so.1 "${yyjson}")
  endif()
endforeach()
