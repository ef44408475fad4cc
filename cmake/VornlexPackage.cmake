# The Debian package (scripts/package.sh): the run directory under
# /opt/vornlex, the launchers vornlex and vornlex-db in /usr/bin, the desktop
# entry, the icons, the AppStream metainfo and the copyright file. The
# package's dependencies come from the shared libraries its programs link
# (dpkg-shlibdeps). The installation carries the marker of
# common/datafolder.h: its users' data lives in their own data folders.

set(VX_PACKAGE_DIR "opt/vornlex")
set(VX_PACKAGE_MAINTAINER "Vornlex developers <packages@vornlex.org>" CACHE STRING "Maintainer field of the package")
set(VX_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-stage)
set(VX_PACKAGE_SOURCE ${PROJECT_SOURCE_DIR}/packaging)

# The run directory's programs and libraries (cmake/VornlexRunDir.cmake)
# already find each other through $ORIGIN.
install(TARGETS ${VX_RUN_TARGETS}
        RUNTIME DESTINATION ${VX_PACKAGE_DIR}
        LIBRARY DESTINATION ${VX_PACKAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/index.jpg DESTINATION ${VX_PACKAGE_DIR})

file(MAKE_DIRECTORY ${VX_PACKAGE_STAGE})
file(WRITE ${VX_PACKAGE_STAGE}/installed-by-package
     "Installed by the package manager: each user's data lives in ~/.local/share/vornlex.\n")
install(FILES ${VX_PACKAGE_STAGE}/installed-by-package DESTINATION ${VX_PACKAGE_DIR})

# The commands on the PATH: links to the programs (which find their folder
# through the link).
foreach(program vornlex vornlex-db)
  file(CREATE_LINK /${VX_PACKAGE_DIR}/${program} ${VX_PACKAGE_STAGE}/${program} SYMBOLIC)
  install(FILES ${VX_PACKAGE_STAGE}/${program} DESTINATION usr/bin)
endforeach()

install(FILES ${VX_PACKAGE_SOURCE}/org.vornlex.Vornlex.desktop DESTINATION usr/share/applications)
configure_file(${VX_PACKAGE_SOURCE}/org.vornlex.Vornlex.metainfo.xml
               ${VX_PACKAGE_STAGE}/org.vornlex.Vornlex.metainfo.xml @ONLY)
install(FILES ${VX_PACKAGE_STAGE}/org.vornlex.Vornlex.metainfo.xml DESTINATION usr/share/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vornlex-${size}.png
          DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME vornlex.png)
endforeach()
install(FILES ${VX_PACKAGE_SOURCE}/copyright DESTINATION usr/share/doc/vornlex)
install(FILES ${VX_PACKAGE_SOURCE}/vornlex.lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME vornlex)

# The changelog and the manual pages, compressed as Debian wants them
# (no time stamp in the gzip header).
set(VX_GZ_FILES)
foreach(pair "changelog:usr/share/doc/vornlex" "vornlex.1:usr/share/man/man1" "vornlex-db.1:usr/share/man/man1")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 destination)
  add_custom_command(OUTPUT ${VX_PACKAGE_STAGE}/${name}.gz
                     COMMAND gzip -9nc ${VX_PACKAGE_SOURCE}/${name} > ${VX_PACKAGE_STAGE}/${name}.gz
                     DEPENDS ${VX_PACKAGE_SOURCE}/${name} VERBATIM)
  list(APPEND VX_GZ_FILES ${VX_PACKAGE_STAGE}/${name}.gz)
  install(FILES ${VX_PACKAGE_STAGE}/${name}.gz DESTINATION ${destination})
endforeach()
add_custom_target(vx_package_files ALL DEPENDS ${VX_GZ_FILES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornlex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_PACKAGE_CONTACT "${VX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese text needs a CJK font, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "book rental system of a small lending library")
set(CPACK_PACKAGE_DESCRIPTION
    "Vornlex runs a small library that rents books out by the day: the\n"
    "catalogue, the members with their prepaid accounts, book and member\n"
    "types, and the rentals, with a rental desk for lending and returning.\n"
    "Each user's data lives in ~/.local/share/vornlex.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
