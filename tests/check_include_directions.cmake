cmake_minimum_required(VERSION 3.24)
# Fails when a source file includes a header from a folder its layer may not depend on.
# Dependencies point down: app is the bottom layer, policy sits on it, the engine on policy, the
# queue, HDR post-processing and upscaling on the engine; views (what the window shows and decides,
# without widgets) on all of those, and core (the composition root) on everything. The hosts (cli, ui) may use the whole core. The updater is a program of its own and uses
# nothing of the others. The same order is in the link libraries of the layers (src/CMakeLists.txt),
# whose link checks catch a call that points up; this check catches the includes.
set(allowed_app     app)
set(allowed_policy  app policy)
set(allowed_net     app net)
set(allowed_engine  app policy engine)
set(allowed_queue   app policy engine queue)
set(allowed_hdr     app policy engine hdr)
set(allowed_upscale app policy engine net upscale)
set(allowed_views   app policy engine queue hdr upscale net views)
set(allowed_core    app policy engine queue hdr upscale net views core)
set(allowed_cli     app policy engine queue hdr upscale net views core cli)
set(allowed_ui      app policy engine queue hdr upscale net views core ui)
set(allowed_updater updater)

set(offenders "")
foreach(dir app policy net engine queue hdr upscale views core cli ui updater)
  file(GLOB_RECURSE files "${SRC}/${dir}/*.h" "${SRC}/${dir}/*.cpp" "${SRC}/${dir}/*.mm")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST allowed_${dir})
        file(RELATIVE_PATH rel "${SRC}" "${f}")
        list(APPEND offenders "${rel} includes ${target}/")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offenders)
  string(REPLACE ";" "\n  " text "${offenders}")
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
message(STATUS "includes follow the layer order")
