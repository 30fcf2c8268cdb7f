# Optional parts: a part whose libraries are missing is left out of the
# build, and configuring says so once (again only when that changes), so a
# build without, say, SDL2's development files still gives a working
# program. Each part has an option VAGUE_WITH_<PART> (ON: build it when its
# libraries are found; OFF: leave it out) and, after the check, a variable
# VAGUE_HAVE_<PART> that the rest of the build reads. A new part follows
# the window's block in CMakeLists.txt:
#
#   option(VAGUE_WITH_FOO "Build foo when libfoo is found" ON)
#   if(VAGUE_WITH_FOO)
#     pkg_check_modules(FOO IMPORTED_TARGET foo)
#   endif()
#   vague_optional_part(FOO "${FOO_FOUND}" "libfoo-dev" "--foo reports that it is missing")

# vague_optional_part(PART FOUND PACKAGES CONSEQUENCE)
#   FOUND        whether the part's libraries were found (and it was wanted)
#   PACKAGES     what to install to have it, for the message
#   CONSEQUENCE  what a build without it does instead, for the message
function(vague_optional_part part found packages consequence)
  if(found AND VAGUE_WITH_${part})
    set(have ON)
  else()
    set(have OFF)
  endif()
  set(VAGUE_HAVE_${part} ${have} PARENT_SCOPE)
  string(TOLOWER "${part}" name)
  if(NOT "${have}" STREQUAL "${VAGUE_REPORTED_${part}}")
    if(have)
      message(STATUS "vague: building the ${name} part")
    elseif(NOT VAGUE_WITH_${part})
      message(STATUS "vague: the ${name} part is left out (VAGUE_WITH_${part}=OFF): "
        "${consequence}")
    else()
      message(STATUS "vague: the ${name} part is left out: ${packages} not found; "
        "${consequence}")
    endif()
    set(VAGUE_REPORTED_${part} "${have}" CACHE INTERNAL "")
  endif()
endfunction()
