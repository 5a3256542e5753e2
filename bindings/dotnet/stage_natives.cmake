# SPDX-License-Identifier: MIT
# Lays out the package's native libraries under OUT/<rid>/native/ (cmake -P),
# run by every build: libvtnh.so of this build for HOST_RID, and of each
# cross build in CROSS ("rid=build-dir;...") that exists when this runs.
# Each libvtnh.so is stripped of its debug information, which goes to
# DEBUG/.build-id/xx/yyyy.debug (where gdb looks it up by the build ID, with
# `set debug-file-directory DEBUG`), and finds what it needs of yyjson beside
# it ($ORIGIN): a shared yyjson is copied there under its SONAME. STAMP is touched only when the layout changed, so that the
# package is made again only then. TARGETS (the package's build rules) is
# made from TARGETS_IN with the list of RIDs laid out.
#   -DOUT= -DDEBUG= -DSTAMP= -DTARGETS_IN= -DTARGETS= -DHOST_RID= -DHOST_LIB=
#   -DHOST_YYJSON= -DCROSS= -DOBJCOPY= -DSTRIP= -DREADELF=
cmake_minimum_required(VERSION 3.25)

# One entry per RID: "rid|library|yyjson|objcopy|strip".
set(plan "${HOST_RID}|${HOST_LIB}|${HOST_YYJSON}|${OBJCOPY}|${STRIP}")
foreach(entry IN LISTS CROSS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 rid)
  list(GET pair 1 build)
  if(EXISTS ${build}/libvtnh.so.1 AND EXISTS ${build}/CMakeCache.txt)
    set(cache "")
    foreach(var VTNH_YYJSON_LIBRARY CMAKE_OBJCOPY CMAKE_STRIP)
      file(STRINGS ${build}/CMakeCache.txt line REGEX "^${var}:")
      string(REGEX REPLACE "^[^=]*=" "" value "${line}")
      list(APPEND cache "${value}")
    endforeach()
    list(GET cache 0 yyjson)
    list(GET cache 1 objcopy)
    list(GET cache 2 strip)
    file(READ_ELF ${build}/libvtnh.so.1 RUNPATH runpath CAPTURE_ERROR err)
    if(NOT runpath)
      message(WARNING "package natives: ${rid} left out: ${build}/libvtnh.so.1 has no search path of its own "
                      "(built before it got one; build it again)")
      continue()
    endif()
    list(APPEND plan "${rid}|${build}/libvtnh.so.1|${yyjson}|${objcopy}|${strip}")
  endif()
endforeach()

# What the layout is made from: the plan and each input's contents.
file(SHA256 ${TARGETS_IN} rules)
file(SHA256 ${CMAKE_CURRENT_LIST_FILE} self)
set(manifest "rules ${rules} ${self}\n")
foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 lib)
  list(GET parts 2 yyjson)
  file(SHA256 ${lib} h1)
  set(h2 "")
  if(yyjson MATCHES "\\.so")
    file(SHA256 ${yyjson} h2)
  endif()
  string(APPEND manifest "${entry} ${h1} ${h2}\n")
endforeach()
set(manifest_file ${STAMP}.manifest)
if(EXISTS ${manifest_file} AND EXISTS ${STAMP})
  file(READ ${manifest_file} old)
  if(old STREQUAL manifest)
    return()
  endif()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd}: ${err}")
  endif()
endfunction()

# The first group of regex in what `readelf option file` prints, into out.
function(readelf_match file option regex what out)
  execute_process(COMMAND ${READELF} ${option} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  string(REGEX MATCH "${regex}" m "${text}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no ${what} in ${file}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Copies lib to dest stripped, its debug information to DEBUG by build ID.
function(stripped lib dest objcopy strip)
  file(REAL_PATH ${lib} real)
  readelf_match(${real} -n "Build ID: ([0-9a-f]+)" "build ID" id)
  string(SUBSTRING ${id} 0 2 head)
  string(SUBSTRING ${id} 2 -1 tail)
  set(debug ${DEBUG}/.build-id/${head}/${tail}.debug)
  get_filename_component(debug_dir ${debug} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_dir})
  run(${objcopy} --only-keep-debug ${real} ${debug})
  run(${strip} --strip-debug --strip-unneeded -o ${dest} ${real})
  run(${objcopy} --add-gnu-debuglink=${debug} ${dest})
endfunction()

file(REMOVE_RECURSE ${OUT} ${DEBUG})
set(rids "")
foreach(entry IN LISTS plan)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 rid)
  list(GET parts 1 lib)
  list(GET parts 2 yyjson)
  list(GET parts 3 objcopy)
  list(GET parts 4 strip)
  set(dir ${OUT}/${rid}/native)
  file(MAKE_DIRECTORY ${dir})
  # The library under the name hosts load it by (libvtnh.so), looking beside itself.
  stripped(${lib} ${dir}/libvtnh.so ${objcopy} ${strip})
  file(RPATH_SET FILE ${dir}/libvtnh.so NEW_RPATH "$ORIGIN")
  if(yyjson MATCHES "\\.so")
    file(REAL_PATH ${yyjson} yreal)
    readelf_match(${yreal} -d "Library soname: \\[([^]]+)\\]" SONAME soname)
    # As the system ships it (Debian's is stripped, its symbols in its own package).
    file(COPY_FILE ${yreal} ${dir}/${soname})
  endif()
  list(APPEND rids ${rid})
  message(STATUS "package natives: ${rid}")
endforeach()
list(JOIN rids ", " VTNH_PACKAGE_RIDS)
configure_file(${TARGETS_IN} ${TARGETS} @ONLY)
file(WRITE ${manifest_file} "${manifest}")
file(TOUCH ${STAMP})
