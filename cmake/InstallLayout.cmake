# Lays out the installation folder next to the programs: version file, icon and, on a development
# build, links to the system's media tools (a release ships its own copies here instead).
file(MAKE_DIRECTORY "${TREVANA_INSTALL_DIR}")
file(WRITE "${TREVANA_INSTALL_DIR}/current_version.txt" "${PROJECT_VERSION}\n")
configure_file("${PROJECT_SOURCE_DIR}/resources/icon.png" "${TREVANA_INSTALL_DIR}/icon.png" COPYONLY)

if(UNIX)
  foreach(tool ffmpeg ffprobe ffplay)
    find_program(TREVANA_SYSTEM_${tool} ${tool})
    if(TREVANA_SYSTEM_${tool})
      file(CREATE_LINK "${TREVANA_SYSTEM_${tool}}" "${TREVANA_INSTALL_DIR}/${tool}" SYMBOLIC)
    else()
      message(WARNING "${tool} not found: the installation folder will lack it")
    endif()
  endforeach()
endif()

# The updater is laid in twice: an update never replaces the copy that is running, so the package
# carries both and Trevana starts whichever was modified last.
if(TARGET Trevana_Updater AND NOT WIN32)
  add_custom_command(OUTPUT "${TREVANA_INSTALL_DIR}/Trevana_Updater_next"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:Trevana_Updater>"
            "${TREVANA_INSTALL_DIR}/Trevana_Updater_next"
    DEPENDS Trevana_Updater
    COMMENT "Laying Trevana_Updater_next beside Trevana_Updater")
  add_custom_target(Trevana_Updater_next ALL DEPENDS "${TREVANA_INSTALL_DIR}/Trevana_Updater_next")
endif()
