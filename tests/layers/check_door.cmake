# Builds the probes of the program's include folders: the one that uses the
# door must compile; the one that includes platform/machine.h must fail, for
# that include, with the folders of each of the program's units (STRAY, the
# probes' targets separated by commas).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vague_layer_door
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a unit that uses the door does not compile:\n${out}")
endif()
string(REPLACE "," ";" stray "${STRAY}")
foreach(target ${stray})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${target}: a unit of the program compiled with "
      "#include \"platform/machine.h\"")
  endif()
  if(NOT out MATCHES "platform/machine.h")
    message(FATAL_ERROR "${target}: the stray include failed for another reason:\n${out}")
  endif()
endforeach()
