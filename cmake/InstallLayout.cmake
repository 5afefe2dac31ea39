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
