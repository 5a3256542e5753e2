# SPDX-License-Identifier: MIT
# Provides the target yyjson::yyjson for yyjson 0.12.x: from the install
# prefix VTNH_YYJSON_DIR when given (for instance yyjson built for another
# target), else through pkg-config (Debian's package ships a CMake config
# without a version file). Sets VTNH_YYJSON_PC_PRIVATE, the pkg-config line
# that brings yyjson into a host's link of the static library.
set(VTNH_YYJSON_DIR "" CACHE PATH "Install prefix of yyjson 0.12 (include/yyjson.h, lib/[<multiarch>/]libyyjson.*); empty: pkg-config's")
if(VTNH_YYJSON_DIR)
  find_path(VTNH_YYJSON_INCLUDE_DIR yyjson.h PATHS ${VTNH_YYJSON_DIR}/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  # lib/<multiarch> for Debian's packages unpacked there.
  set(libdirs ${VTNH_YYJSON_DIR}/lib ${VTNH_YYJSON_DIR}/lib64)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    list(PREPEND libdirs ${VTNH_YYJSON_DIR}/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  find_library(VTNH_YYJSON_LIBRARY yyjson PATHS ${libdirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VTNH_YYJSON_INCLUDE_DIR OR NOT VTNH_YYJSON_LIBRARY)
    message(FATAL_ERROR "VTNH_YYJSON_DIR=${VTNH_YYJSON_DIR} holds no include/yyjson.h and lib/libyyjson.* "
                        "(for the cross presets, scripts/cross-yyjson.sh ARCH puts them there)")
  endif()
  file(STRINGS ${VTNH_YYJSON_INCLUDE_DIR}/yyjson.h VTNH_YYJSON_VERSION_LINE
       REGEX "^#define YYJSON_VERSION_STRING ")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" VTNH_YYJSON_VERSION "${VTNH_YYJSON_VERSION_LINE}")
  get_filename_component(VTNH_YYJSON_LIBDIR ${VTNH_YYJSON_LIBRARY} DIRECTORY)
  set(VTNH_YYJSON_PC_PRIVATE "Libs.private: -L${VTNH_YYJSON_LIBDIR} -lyyjson")
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "A build for another target needs yyjson 0.12 built for that target: "
                      "-DVTNH_YYJSON_DIR=<its install prefix>")
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VTNH_YYJSON QUIET IMPORTED_TARGET yyjson)
  endif()
  if(NOT VTNH_YYJSON_FOUND)
    message(FATAL_ERROR "vtnh needs yyjson 0.12.x, and pkg-config finds no yyjson. "
                        "Run scripts/setup.sh to install it.")
  endif()
  set(VTNH_YYJSON_PC_PRIVATE "Requires.private: yyjson")
endif()
if(NOT VTNH_YYJSON_VERSION MATCHES "^0\\.12(\\.|$)")
  message(FATAL_ERROR "vtnh needs yyjson 0.12.x, but finds yyjson ${VTNH_YYJSON_VERSION}. "
                      "Run scripts/setup.sh to install 0.12.")
endif()
message(STATUS "yyjson ${VTNH_YYJSON_VERSION}")
if(NOT TARGET yyjson::yyjson)
  if(VTNH_YYJSON_DIR)
    add_library(yyjson::yyjson UNKNOWN IMPORTED)
    set_target_properties(yyjson::yyjson PROPERTIES
      IMPORTED_LOCATION ${VTNH_YYJSON_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${VTNH_YYJSON_INCLUDE_DIR})
  else()
    # A target of this name, not an alias, so that an exported static vtnh
    # names yyjson::yyjson, which the installed package then finds.
    add_library(yyjson::yyjson INTERFACE IMPORTED)
    target_link_libraries(yyjson::yyjson INTERFACE PkgConfig::VTNH_YYJSON)
  endif()
endif()
