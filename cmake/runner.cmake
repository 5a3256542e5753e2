# SPDX-License-Identifier: MIT
# vtnh_runner(TARGET VAR): sets VAR to a path that runs the program TARGET
# built here, for tests that start it from a script rather than as a CTest
# command: the program itself, or, when it is built for another machine, a
# script that runs it under CMAKE_CROSSCOMPILING_EMULATOR with the same
# arguments (CTest does so itself for a test's own command).
function(vtnh_runner target var)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(script ${PROJECT_BINARY_DIR}/emulated/${target})
    set(${var} ${script} PARENT_SCOPE)
    get_property(done GLOBAL PROPERTY VTNH_RUNNER_${target})
    if(done)
      return()
    endif()
    set_property(GLOBAL PROPERTY VTNH_RUNNER_${target} ON)
    set(words "")
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words "'${word}' ")
    endforeach()
    file(GENERATE OUTPUT ${script}
      CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
