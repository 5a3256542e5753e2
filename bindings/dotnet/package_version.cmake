# SPDX-License-Identifier: MIT
# Writes the package's version into OUT (cmake -P), run by every build, and
# rewrites OUT only when the version changes. FIXED, when set, is the
# version (a release). Otherwise it is BASE with a pre-release suffix made
# from the contents of what goes into the package (the files listed in
# INPUTS, one per line, and the natives' MANIFEST), so that a package built
# from a changed tree never has the version of one already restored into a
# NuGet cache, and a rebuild of the same tree keeps its version.
#   -DOUT= -DBASE= -DFIXED= -DINPUTS= -DMANIFEST=
cmake_minimum_required(VERSION 3.25)
if(FIXED)
  set(version ${FIXED})
else()
  file(STRINGS ${INPUTS} files)
  set(sums "")
  foreach(f IN LISTS files ITEMS ${MANIFEST})
    file(SHA256 ${f} h)
    string(APPEND sums "${h}\n")
  endforeach()
  string(SHA256 all "${sums}")
  string(SUBSTRING ${all} 0 10 short)
  # "g" keeps the identifier alphanumeric (a numeric one may not start with 0).
  set(version ${BASE}-dev.g${short})
endif()
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL version)
    return()
  endif()
endif()
file(WRITE ${OUT} "${version}")
message(STATUS "C# package version ${version}")
