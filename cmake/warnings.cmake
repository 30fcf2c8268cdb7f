# The warnings every build of vague turns on (VAGUE_WERROR makes them
# errors), shared by the native and the browser build: gcc's and clang's
# common set, and a few that only gcc has.
set(vague_warnings -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
  -Wformat=2 -Wimplicit-fallthrough -Wundef)
# Emscripten's EM_JS declarations are written with the semicolon its own
# documentation puts after them, which this warning takes for an extra one.
if(NOT EMSCRIPTEN)
  list(APPEND vague_warnings -Wextra-semi)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND vague_warnings -Wduplicated-cond)
endif()
add_compile_options(${vague_warnings})
if(VAGUE_WERROR)
  add_compile_options(-Werror)
endif()
