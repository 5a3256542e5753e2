# SPDX-License-Identifier: MIT
# Lays out the Java binding as an Android app packs it (cmake -P):
#   OUT/vtnh-VERSION.jar
#   OUT/lib/<abi>/libvtnh_jni.so, libvtnh.so (and libyyjson.so where yyjson is shared)
# for HOST_ABI from this build and for each cross build in CROSS
# ("abi=build-dir;...") that has both libraries when this runs. An app packs
# only lib*.so files, so each library is renamed so, carries that name as its
# SONAME, and names its dependencies so; $ORIGIN finds them beside it here
# (Android's loader finds them in the app's library folder).
#   -DOUT= -DJAR= -DVERSION= -DHOST_ABI= -DHOST_LIB= -DHOST_JNI= -DHOST_YYJSON= -DCROSS= -DPATCHELF= -DREADELF=
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${e}")
  endif()
endfunction()

function(soname file var)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  string(REGEX MATCH "Library soname: \\[([^]]+)\\]" m "${dyn}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(stage abi lib jni yyjson)
  set(dir ${OUT}/lib/${abi})
  file(MAKE_DIRECTORY ${dir})
  file(REAL_PATH ${lib} real)
  soname(${real} lib_soname)
  file(COPY_FILE ${real} ${dir}/libvtnh.so)
  # One change per patchelf call: some of its versions mix up the names of
  # several changes made at once.
  run(${PATCHELF} --set-soname libvtnh.so ${dir}/libvtnh.so)
  run(${PATCHELF} --set-rpath $ORIGIN ${dir}/libvtnh.so)
  file(COPY_FILE ${jni} ${dir}/libvtnh_jni.so)
  run(${PATCHELF} --replace-needed ${lib_soname} libvtnh.so ${dir}/libvtnh_jni.so)
  run(${PATCHELF} --set-rpath $ORIGIN ${dir}/libvtnh_jni.so)
  if(yyjson MATCHES "\\.so")
    file(REAL_PATH ${yyjson} yreal)
    soname(${yreal} y_soname)
    file(COPY_FILE ${yreal} ${dir}/libyyjson.so)
    run(${PATCHELF} --set-soname libyyjson.so ${dir}/libyyjson.so)
    run(${PATCHELF} --replace-needed ${y_soname} libyyjson.so ${dir}/libvtnh.so)
  endif()
  message(STATUS "Java binding laid out for ${abi}")
endfunction()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/lib)
file(COPY_FILE ${JAR} ${OUT}/vtnh-${VERSION}.jar)
stage(${HOST_ABI} ${HOST_LIB} ${HOST_JNI} "${HOST_YYJSON}")
foreach(entry IN LISTS CROSS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 abi)
  list(GET pair 1 build)
  set(jni ${build}/bindings/java/libvtnh_jni.so)
  if(NOT abi STREQUAL HOST_ABI AND EXISTS ${build}/libvtnh.so.1 AND EXISTS ${jni}
     AND EXISTS ${build}/CMakeCache.txt)
    file(STRINGS ${build}/CMakeCache.txt line REGEX "^VTNH_YYJSON_LIBRARY:")
    string(REGEX REPLACE "^[^=]*=" "" yyjson "${line}")
    stage(${abi} ${build}/libvtnh.so.1 ${jni} "${yyjson}")
  endif()
endforeach()
