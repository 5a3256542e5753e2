# Finds yyjson 0.12.x through pkg-config (Debian's package ships a CMake
# config without a version file) and provides the target yyjson::yyjson.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VTNH_YYJSON QUIET IMPORTED_TARGET yyjson)
endif()
if(NOT VTNH_YYJSON_FOUND)
  message(FATAL_ERROR "vtnh needs yyjson 0.12.x, and pkg-config finds no yyjson. "
                      "Run scripts/setup.sh to install it.")
endif()
if(NOT VTNH_YYJSON_VERSION MATCHES "^0\\.12(\\.|$)")
  message(FATAL_ERROR "vtnh needs yyjson 0.12.x, but pkg-config finds yyjson ${VTNH_YYJSON_VERSION}. "
                      "Run scripts/setup.sh to install 0.12.")
endif()
message(STATUS "yyjson ${VTNH_YYJSON_VERSION}")
if(NOT TARGET yyjson::yyjson)
  add_library(yyjson::yyjson ALIAS PkgConfig::VTNH_YYJSON)
endif()
