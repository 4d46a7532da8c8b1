# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (scripts/package.sh). The desktop entry, the metainfo and the window share one application id.
include(GNUInstallDirs)
# Installing (and so packing) needs only what the rules name, never the tests or benchmarks:
# scripts/package.sh builds those targets itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(MORIV_APP_ID com.moriv.ide)
set(MORIV_LINUX_DIR ${CMAKE_SOURCE_DIR}/../packaging/linux)
set(MORIV_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)
set(MORIV_MAINTAINER "Moriv developers <dev@moriv.dev>")
# The man page and the metainfo carry a date: SOURCE_DATE_EPOCH, when set, keeps builds alike.
string(TIMESTAMP MORIV_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MORIV_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

configure_file(${MORIV_LINUX_DIR}/${MORIV_APP_ID}.metainfo.xml.in ${MORIV_PACKAGE_OUT}/${MORIV_APP_ID}.metainfo.xml @ONLY)
configure_file(${MORIV_LINUX_DIR}/moriv.1.in ${MORIV_PACKAGE_OUT}/moriv.1 @ONLY)
file(WRITE ${MORIV_PACKAGE_OUT}/changelog
  "moriv (${PROJECT_VERSION}) stable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${MORIV_MAINTAINER}  ${MORIV_RELEASE_RFC2822}\n")

# The PNG icons are drawn from the SVG at build time (a build without rsvg-convert installs the
# SVG alone; scripts/package.sh refuses a package without them); gzip -n keeps no name or time.
find_program(RSVG_CONVERT rsvg-convert)
find_program(GZIP gzip REQUIRED)
set(MORIV_ICON_SVG ${MORIV_LINUX_DIR}/icons/${MORIV_APP_ID}.svg)
set(MORIV_ICON_SIZES 48 128 256)
if(NOT RSVG_CONVERT)
  message(STATUS "rsvg-convert not found: the PNG icons are not built or installed")
  set(MORIV_ICON_SIZES)
endif()
set(generated)
foreach(size IN LISTS MORIV_ICON_SIZES)
  set(png ${MORIV_PACKAGE_OUT}/icons/${size}x${size}/${MORIV_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORIV_PACKAGE_OUT}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${MORIV_ICON_SVG}
    DEPENDS ${MORIV_ICON_SVG}
    VERBATIM)
  list(APPEND generated ${png})
endforeach()
foreach(name moriv.1 changelog)
  add_custom_command(OUTPUT ${MORIV_PACKAGE_OUT}/${name}.gz
    COMMAND ${GZIP} -9nkf ${MORIV_PACKAGE_OUT}/${name}
    DEPENDS ${MORIV_PACKAGE_OUT}/${name}
    VERBATIM)
  list(APPEND generated ${MORIV_PACKAGE_OUT}/${name}.gz)
endforeach()
add_custom_target(moriv_install_files ALL DEPENDS ${generated})

install(TARGETS moriv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MORIV_LINUX_DIR}/${MORIV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORIV_PACKAGE_OUT}/${MORIV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MORIV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS MORIV_ICON_SIZES)
  install(FILES ${MORIV_PACKAGE_OUT}/icons/${size}x${size}/${MORIV_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MORIV_PACKAGE_OUT}/moriv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MORIV_LINUX_DIR}/copyright ${MORIV_PACKAGE_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: only the program's own files (no test or benchmark programs).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME moriv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Moriv")
set(CPACK_PACKAGE_CONTACT "${MORIV_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://moriv.dev")
set(CPACK_PACKAGE_INSTALL_DIRECTORY moriv)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries come from dpkg-shlibdeps; git is a program the workspace runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop workspace for learning to program with AI assistants
Moriv puts a project's files, an editor, terminals, the AI coding assistants'
command-line tools and a preview of the project's web page in one window, for
people who learn to program with those assistants.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
