# cmake -P script run at build time; see RunFolder.cmake.
file(MAKE_DIRECTORY ${RUN_DIR}/fonts ${RUN_DIR}/Textures ${RUN_DIR}/Shaders
     ${RUN_DIR}/Projects/assets ${RUN_DIR}/Settings)

file(COPY ${FONT_FILE} DESTINATION ${RUN_DIR}/fonts)

if(NOT EXISTS ${RUN_DIR}/Textures/plain.jpg)
  execute_process(COMMAND ${MAKE_PLAIN_JPG} ${RUN_DIR}/Textures/plain.jpg
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not write Textures/plain.jpg")
  endif()
endif()

# Shipped files the user does not edit follow the sources.
foreach(f box.obj Settings/projecttemplate.xml)
  if(EXISTS ${SOURCE_DIR}/assets/${f})
    configure_file(${SOURCE_DIR}/assets/${f} ${RUN_DIR}/${f} COPYONLY)
  endif()
endforeach()

# The settings file holds the user's preferences: only created when missing.
if(EXISTS ${SOURCE_DIR}/assets/Settings/settings.xml AND NOT EXISTS ${RUN_DIR}/Settings/settings.xml)
  file(COPY ${SOURCE_DIR}/assets/Settings/settings.xml DESTINATION ${RUN_DIR}/Settings)
endif()

if(EXISTS ${SOURCE_DIR}/assets/EngineBinaries)
  file(COPY ${SOURCE_DIR}/assets/EngineBinaries DESTINATION ${RUN_DIR})
endif()
