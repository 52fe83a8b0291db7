# cmake -P script run at build time; see RunFolder.cmake.
# The editor's run folder and the game runtime's folder EngineBinaries/ (the
# Game program's own files) each get the font and the default texture.
set(GAME_DIR ${RUN_DIR}/EngineBinaries)
foreach(dir ${RUN_DIR} ${GAME_DIR})
  file(MAKE_DIRECTORY ${dir}/fonts ${dir}/Textures ${dir}/Shaders)
  file(COPY ${FONT_FILE} DESTINATION ${dir}/fonts)
  if(NOT EXISTS ${dir}/Textures/plain.jpg)
    execute_process(COMMAND ${MAKE_PLAIN_JPG} ${dir}/Textures/plain.jpg
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not write ${dir}/Textures/plain.jpg")
    endif()
  endif()
endforeach()
file(MAKE_DIRECTORY ${RUN_DIR}/Projects/assets ${RUN_DIR}/Settings)
configure_file(${CA_BUNDLE} ${RUN_DIR}/ca-bundle.crt COPYONLY)

# Shipped files the user does not edit follow the sources.
foreach(f box.obj internal_update.sh Settings/projecttemplate.xml)
  if(EXISTS ${SOURCE_DIR}/assets/${f})
    configure_file(${SOURCE_DIR}/assets/${f} ${RUN_DIR}/${f} COPYONLY)
  endif()
endforeach()

# The window layout of a first start (the user-interface library's own file,
# which it rewrites as windows move): only created when missing, so a user's
# own layout is kept.
if(EXISTS ${SOURCE_DIR}/assets/imgui.ini AND NOT EXISTS ${RUN_DIR}/imgui.ini)
  file(COPY ${SOURCE_DIR}/assets/imgui.ini DESTINATION ${RUN_DIR})
endif()

# The settings file holds the user's preferences: only created when missing.
if(EXISTS ${SOURCE_DIR}/assets/Settings/settings.xml AND NOT EXISTS ${RUN_DIR}/Settings/settings.xml)
  file(COPY ${SOURCE_DIR}/assets/Settings/settings.xml DESTINATION ${RUN_DIR}/Settings)
endif()
