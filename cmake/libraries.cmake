# The program's libraries, one a folder of src/, with their links named
# (target_link_libraries), shared by the native build and the browser build
# (web/CMakeLists.txt, where EMSCRIPTEN is set). Each folder's sources are
# listed here, and vague_check_sources() fails the configuration when a
# file under src/ is in no list: a new file never silently enters a binary,
# nor silently stays out of one.
#
# The program's own units (app, image, gfx, console, errors) see one include
# root, the door: their own folders and the PC's door (platform/pc.h and the
# runtime's headers they use), nothing else of the virtual PC or of the
# hosts. A stray #include "platform/machine.h" there does not compile (a
# test holds this: tests/layers).
#
# Each library is an object library: a binary that links it directly holds
# all of its code, once, whether it calls it or not (the program exports it
# to its modules). Needs VAGUE_ROOT (the source tree's root). Sets
# vague_libraries, the list that the program, the tests, the benchmarks and
# the fuzz targets link.

set(vague_src ${VAGUE_ROOT}/src)
set(vague_listed_sources "")
set(vague_libraries "")

# vague_library(NAME FOLDER FILE... [LINKS target...]): a library of
# FOLDER's FILEs (names within the folder), with what they link.
function(vague_library name folder)
  cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
  set(files "")
  foreach(file ${arg_UNPARSED_ARGUMENTS})
    list(APPEND files ${vague_src}/${folder}/${file})
  endforeach()
  add_library(${name} OBJECT ${files})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(arg_LINKS)
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
  endif()
  set(vague_listed_sources ${vague_listed_sources} ${files} PARENT_SCOPE)
  set(vague_libraries ${vague_libraries} ${name} PARENT_SCOPE)
endfunction()

# Sources that belong to a module or an entry rather than a library.
macro(vague_listed)
  foreach(file ${ARGN})
    list(APPEND vague_listed_sources ${vague_src}/${file})
  endforeach()
endmacro()

# --- the door: the only include root of the program's units -----------------
set(vague_door ${CMAKE_BINARY_DIR}/door)
set(vague_door_headers pc.h hardware.h runtime.h runtime_file.h pstring.h cp437.h)
set(vague_program_folders app image gfx console errors)
file(MAKE_DIRECTORY ${vague_door}/platform)
foreach(header ${vague_door_headers})
  file(CREATE_LINK ${vague_src}/platform/${header} ${vague_door}/platform/${header} SYMBOLIC)
endforeach()
foreach(folder ${vague_program_folders})
  file(CREATE_LINK ${vague_src}/${folder} ${vague_door}/${folder} SYMBOLIC)
endforeach()
add_library(vague_door INTERFACE)
target_include_directories(vague_door INTERFACE ${vague_door})

# Everything else sees the whole tree.
add_library(vague_tree INTERFACE)
target_include_directories(vague_tree INTERFACE ${vague_src})

# --- the virtual PC --------------------------------------------------------
vague_library(vague_platform platform
  cp437.cpp keyboard.cpp machine.cpp pc.cpp runtime.cpp runtime_file.cpp vbe.cpp vga.cpp
  LINKS vague_tree)

# --- the program: its own units, on the door alone ------------------------
# vague_program_unit(NAME FOLDER FILE... [USES lib...]): the units compile
# with the door alone; what links them gets the whole tree.
function(vague_program_unit name folder)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  vague_library(${name} ${folder} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE vague_door)
  target_link_libraries(${name} INTERFACE vague_tree ${arg_USES})
  set(vague_listed_sources ${vague_listed_sources} PARENT_SCOPE)
  set(vague_libraries ${vague_libraries} PARENT_SCOPE)
endfunction()
vague_program_unit(vague_console console keys.cpp readline.cpp textscr.cpp)
vague_program_unit(vague_errors errors errors.cpp hexfmt.cpp USES vague_console)
vague_program_unit(vague_gfx gfx font8.cpp mode13.cpp palette.cpp vesa2.cpp
  USES vague_console vague_errors)
vague_program_unit(vague_image image bufread.cpp files.cpp pcx.cpp USES vague_errors vague_gfx)
vague_program_unit(vague_app app startup.cpp wave.cpp
  USES vague_console vague_errors vague_gfx vague_image)

# --- the hosts' core and pixels -------------------------------------------
set(core_files exit_echo.cpp key_script.cpp keymap.cpp pacing.cpp real_clock.cpp run_loop.cpp
  signals.cpp term_color.cpp video_view.cpp)
set(pixel_files console_font.cpp fit.cpp frame_plan.cpp nearest_scale.cpp scaling.cpp text_raster.cpp)
if(NOT EMSCRIPTEN)
  # PNG files are the native hosts' alone.
  list(APPEND pixel_files png_writer.cpp)
endif()
vague_library(vague_host_core host/core ${core_files} LINKS vague_platform)

if(EMSCRIPTEN)
  vague_library(vague_host_pixels host/pixels ${pixel_files} LINKS vague_host_core)
  vague_library(vague_host_web host/web browser.cpp web_keys.cpp
    LINKS vague_host_core vague_host_pixels)
  # The run the page's entry (launch/web_main.cpp) shares with the native one.
  vague_library(vague_launch launch run.cpp LINKS vague_app vague_host_web vague_host_pixels)
  return()
endif()

# --- native: what every part uses -----------------------------------------
vague_library(vague_common common module_loader.cpp output_file.cpp LINKS vague_tree
  ${CMAKE_DL_LIBS})
set_property(SOURCE ${vague_src}/common/module_loader.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VAGUE_MODULE_FROM_BIN="${vague_module_from_bin}")

vague_library(vague_host_pixels host/pixels ${pixel_files}
  LINKS vague_host_core vague_common PNG::PNG ZLIB::ZLIB)
vague_library(vague_host_headless host/headless headless.cpp snapshot.cpp
  LINKS vague_host_core vague_host_pixels vague_common)
vague_library(vague_host_terminal host/terminal
  frame.cpp graphics.cpp graphics_detect.cpp keys.cpp session.cpp terminal.cpp
  LINKS vague_host_core vague_host_pixels)
# The window's side in the program: the module's loader, and what the
# module uses from the program (the pictures folder, its figures). The
# window itself is the module vague-window.so (CMakeLists.txt).
vague_library(vague_host_window host/window loader.cpp pictures_folder.cpp window_pacing.cpp
  window_stats.cpp
  LINKS vague_host_core vague_host_pixels vague_common)
set_property(SOURCE ${vague_src}/host/window/loader.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VAGUE_HAVE_WINDOW=$<BOOL:${VAGUE_HAVE_WINDOW}>)
vague_listed(host/window/window.cpp host/window/sdl_presenter.cpp host/window/x11_watch.cpp)
# The page's keys are tested natively; the page itself is the web build's.
vague_library(vague_host_web host/web web_keys.cpp LINKS vague_host_core)
vague_listed(host/web/browser.cpp)

set(record_files apng.cpp changes.cpp fit.cpp format.cpp output.cpp palette_map.cpp recorder.cpp
  scale.cpp video.cpp y4m.cpp)
if(VAGUE_HAVE_GIF)
  list(APPEND record_files gif.cpp)
else()
  vague_listed(record/gif.cpp)
endif()
if(VAGUE_HAVE_WEBP)
  list(APPEND record_files webp.cpp)
else()
  vague_listed(record/webp.cpp)
endif()
vague_library(vague_record record ${record_files}
  LINKS vague_host_core vague_common Threads::Threads)
if(VAGUE_HAVE_GIF)
  target_link_libraries(vague_record PUBLIC GIF::GIF)
  target_compile_definitions(vague_record PUBLIC VAGUE_HAVE_GIF=1)
endif()
if(VAGUE_HAVE_WEBP)
  target_link_libraries(vague_record PUBLIC PkgConfig::WEBPMUX)
  target_compile_definitions(vague_record PUBLIC VAGUE_HAVE_WEBP=1)
endif()

# The converter's door; the converter itself is the module vague-convert.so.
# The page's converter on decoded pixels (pixel_converter, resample,
# dac_palette: no libvips) is here too, for the tests and the benchmarks;
# the page builds it into its own module.
vague_library(vague_convert_door convert
  bmp_layout.cpp command.cpp convert.cpp dac_colours.cpp dac_palette.cpp disk.cpp fit.cpp hint.cpp
  orientation.cpp pcx_reader.cpp pcx_writer.cpp picture_kind.cpp pixel_converter.cpp pnm_reader.cpp
  resample.cpp
  LINKS vague_common)
if(VAGUE_HAVE_CONVERTER)
  target_compile_definitions(vague_convert_door PUBLIC VAGUE_HAVE_CONVERTER=1)
endif()
vague_listed(convert/converter.cpp)

# The version in a file of its own, so that a new commit rebuilds one file.
configure_file(${vague_src}/version.cpp.in ${PROJECT_BINARY_DIR}/generated/version.cpp @ONLY)
vague_library(vague_launch launch cli.cpp run.cpp saver.cpp select.cpp
  LINKS vague_app vague_host_headless vague_host_terminal vague_host_window vague_record
  vague_convert_door)
target_sources(vague_launch PRIVATE ${PROJECT_BINARY_DIR}/generated/version.cpp)
vague_listed(launch/main.cpp launch/web_main.cpp)

# Every .cpp under src/ is in exactly one list above.
function(vague_check_sources)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${vague_src}/*.cpp)
  foreach(file ${all})
    list(FIND vague_listed_sources ${file} at)
    if(at EQUAL -1)
      file(RELATIVE_PATH shown ${VAGUE_ROOT} ${file})
      message(FATAL_ERROR "${shown} is in no library: add it to its folder's list in "
        "cmake/libraries.cmake (or to the module or entry it belongs to)")
    endif()
  endforeach()
endfunction()
vague_check_sources()
