# The Debian package (scripts/package.sh runs CPack's DEB generator over these rules).
#
# The installation folder goes to /opt/trevana: the programs, current_version.txt, icon.png, links
# to Debian's /usr/bin/ffmpeg, ffprobe and ffplay (the package depends on ffmpeg) and the marker
# "installed_by_package_manager", by which the program knows that the package manager updates it
# (app/installation_kind.h). Trevana_Updater stays out: it would replace files the package manager
# owns. Around the folder: /usr/bin/trevana and /usr/bin/trevana-cli, the menu entry, the hicolor
# icons (PNG sizes rendered from resources/trevana.svg), the AppStream metainfo, the manual pages
# and the documents Debian asks for. The rules install to the root ("/"), which is what CPack uses.
if(NOT (UNIX AND NOT APPLE AND TARGET Trevana))
  return()
endif()

set(TREVANA_PACKAGE_MAINTAINER "The Trevana developers <packages@trevana.app>"
    CACHE STRING "Maintainer of the Debian package (name and address)")
set(TREVANA_PACKAGE_DIR "${CMAKE_BINARY_DIR}/package")
set(opt_dir "opt/trevana")

find_program(TREVANA_RSVG_CONVERT rsvg-convert)
find_program(TREVANA_GZIP gzip)
if(NOT TREVANA_RSVG_CONVERT OR NOT TREVANA_GZIP)
  message(STATUS "rsvg-convert or gzip not found: the Debian package cannot be made "
                 "(scripts/install-deps.sh installs them)")
  return()
endif()

# Files rendered for the package, under build/package/files.
set(files_dir "${TREVANA_PACKAGE_DIR}/files")
file(MAKE_DIRECTORY "${files_dir}/links")
string(TIMESTAMP TREVANA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TREVANA_COPYRIGHT_YEAR "%Y" UTC)
string(TIMESTAMP TREVANA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/app.trevana.Trevana.metainfo.xml.in"
               "${files_dir}/app.trevana.Trevana.metainfo.xml" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/copyright" "${files_dir}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in" "${files_dir}/changelog" @ONLY)
file(WRITE "${files_dir}/installed_by_package_manager"
     "Installed by the Debian package trevana: update it with the package manager.\n")
foreach(tool ffmpeg ffprobe ffplay)
  file(CREATE_LINK "/usr/bin/${tool}" "${files_dir}/links/${tool}" SYMBOLIC)
endforeach()
file(CREATE_LINK "/${opt_dir}/Trevana" "${files_dir}/links/trevana" SYMBOLIC)
file(CREATE_LINK "/${opt_dir}/trevana-cli" "${files_dir}/links/trevana-cli" SYMBOLIC)

set(TREVANA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(rendered "")
foreach(size ${TREVANA_ICON_SIZES})
  set(png "${files_dir}/icons/${size}x${size}/trevana.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${files_dir}/icons/${size}x${size}"
    COMMAND "${TREVANA_RSVG_CONVERT}" --width=${size} --height=${size} --format=png
            --output "${png}" "${PROJECT_SOURCE_DIR}/resources/trevana.svg"
    DEPENDS "${PROJECT_SOURCE_DIR}/resources/trevana.svg"
    VERBATIM)
  list(APPEND rendered "${png}")
endforeach()
foreach(page trevana-cli.1 trevana.1)
  add_custom_command(
    OUTPUT "${files_dir}/${page}.gz"
    COMMAND "${TREVANA_GZIP}" -9 -n -c "${TREVANA_MAN_DIR}/${page}" > "${files_dir}/${page}.gz"
    DEPENDS "${TREVANA_MAN_DIR}/${page}" trevana_manual_pages)
  list(APPEND rendered "${files_dir}/${page}.gz")
endforeach()
add_custom_command(
  OUTPUT "${files_dir}/changelog.gz"
  COMMAND "${TREVANA_GZIP}" -9 -n -c "${files_dir}/changelog" > "${files_dir}/changelog.gz"
  DEPENDS "${files_dir}/changelog")
list(APPEND rendered "${files_dir}/changelog.gz")
add_custom_target(trevana_package_files ALL DEPENDS ${rendered})

# The installation folder.
install(TARGETS Trevana trevana-cli RUNTIME DESTINATION "${opt_dir}")
install(FILES "${TREVANA_INSTALL_DIR}/current_version.txt" "${TREVANA_INSTALL_DIR}/icon.png"
              "${files_dir}/installed_by_package_manager"
        DESTINATION "${opt_dir}")
install(FILES "${files_dir}/links/ffmpeg" "${files_dir}/links/ffprobe" "${files_dir}/links/ffplay"
        DESTINATION "${opt_dir}")
# Around it.
install(FILES "${files_dir}/links/trevana" "${files_dir}/links/trevana-cli" DESTINATION "usr/bin")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/trevana.desktop"
        DESTINATION "usr/share/applications")
foreach(size ${TREVANA_ICON_SIZES})
  install(FILES "${files_dir}/icons/${size}x${size}/trevana.png"
          DESTINATION "usr/share/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/resources/trevana.svg"
        DESTINATION "usr/share/icons/hicolor/scalable/apps")
install(FILES "${files_dir}/app.trevana.Trevana.metainfo.xml" DESTINATION "usr/share/metainfo")
install(FILES "${files_dir}/trevana-cli.1.gz" "${files_dir}/trevana.1.gz"
        DESTINATION "usr/share/man/man1")
install(FILES "${files_dir}/copyright" "${files_dir}/changelog.gz"
        DESTINATION "usr/share/doc/trevana")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/lintian-overrides"
        DESTINATION "usr/share/lintian/overrides" RENAME trevana)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "trevana")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Trevana developers")
set(CPACK_PACKAGE_DIRECTORY "${TREVANA_PACKAGE_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch video re-encoder over ffmpeg")
# The long description; CPack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Trevana re-encodes video files in batches into smaller or more compatible
files. A window and the command-line front end trevana-cli share one queue;
quality presets work out the rates from each source, HDR is kept, and every
output is verified before a source may go to the trash.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TREVANA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VENDOR_BASE_URL}")
# The shared libraries' packages (dpkg-shlibdeps) and the media tools the links point to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
