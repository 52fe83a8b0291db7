# Assembles everything that ships beside the programs into the run folder.
# Files the user changes while working (the settings file, the converted
# default texture, projects) are only created when missing, so a rebuild
# never throws the user's state away.
set(KORVA_FONT_FILE /usr/share/fonts/truetype/croscore/Cousine-Regular.ttf)
if(NOT EXISTS ${KORVA_FONT_FILE})
  message(FATAL_ERROR "Cousine-Regular.ttf not found: install fonts-croscore")
endif()

# The update transfers verify servers against the run folder's copy of the
# system's certificate authorities.
set(KORVA_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt)
if(NOT EXISTS ${KORVA_CA_BUNDLE})
  message(FATAL_ERROR "${KORVA_CA_BUNDLE} not found: install ca-certificates")
endif()

add_custom_target(korva_run_folder ALL
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DRUN_DIR=${KORVA_RUN_DIR}
    -DFONT_FILE=${KORVA_FONT_FILE}
    -DCA_BUNDLE=${KORVA_CA_BUNDLE}
    -DMAKE_PLAIN_JPG=$<TARGET_FILE:make_plain_jpg>
    -P ${CMAKE_SOURCE_DIR}/cmake/AssembleRunFolder.cmake
  DEPENDS make_plain_jpg
  COMMENT "Assembling the run folder"
  VERBATIM)
