# Optional parts: a part whose libraries are missing is left out of the
# build, and configuring says so once (again only when that changes), so a
# build without, say, SDL2's development files still gives a working
# program. Each part may have an option VAGUE_WITH_<PART> (ON: build it when
# its libraries are found; OFF: leave it out) and, after the check, a variable
# VAGUE_HAVE_<PART> that the rest of the build reads. A new part follows
# the window's block in CMakeLists.txt:
#
#   option(VAGUE_WITH_FOO "Build foo when libfoo is found" ON)
#   if(VAGUE_WITH_FOO)
#     pkg_check_modules(FOO IMPORTED_TARGET foo)
#   endif()
#   vague_optional_part(FOO "the foo output" "${FOO_FOUND}" "libfoo-dev"
#     "--foo reports that this build has none")

# vague_optional_part(PART NAME FOUND PACKAGES CONSEQUENCE)
#   NAME         what the part is, for the message
#   FOUND        whether the part's libraries were found
#   PACKAGES     what to install to have it, for the message
#   CONSEQUENCE  what a build without it does instead, for the message
function(vague_optional_part part name found packages consequence)
  if(NOT DEFINED VAGUE_WITH_${part})
    set(VAGUE_WITH_${part} ON)
  endif()
  if(found AND VAGUE_WITH_${part})
    set(have ON)
  else()
    set(have OFF)
  endif()
  set(VAGUE_HAVE_${part} ${have} PARENT_SCOPE)
  if(NOT "${have}" STREQUAL "${VAGUE_REPORTED_${part}}")
    if(have)
      message(STATUS "vague: with ${name}")
    elseif(NOT VAGUE_WITH_${part})
      message(STATUS "vague: without ${name} (VAGUE_WITH_${part}=OFF): "
        "${consequence}")
    else()
      message(STATUS "vague: without ${name}: ${packages} not found; "
        "${consequence}")
    endif()
    set(VAGUE_REPORTED_${part} "${have}" CACHE INTERNAL "")
  endif()
endfunction()
