# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of the same files (`make package`). Included once the program and the
# driver are targets.
include(GNUInstallDirs)

install(TARGETS graventa graventa-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/graventa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/graventa.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The window icon the program itself shows (resources.qrc), for the themes that want a bitmap.
install(FILES resources/graventa.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES docs/man/graventa.1 docs/man/graventa-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME graventa)
set(CPACK_PACKAGE_VENDOR "Graventa developers")
set(CPACK_PACKAGE_CONTACT "Graventa developers <graventa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image-processing workbench for palette images")
set(CPACK_PACKAGE_DESCRIPTION
    "Graventa opens raster images, each in its own window inside one frame,\n"
    "and applies grey-level, histogram, palette, filter, dithering, geometry\n"
    "and spectrum commands to them, combines windows pixel by pixel and\n"
    "prints. graventa-batch runs the same commands without a window, from\n"
    "its arguments or a script file.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY graventa)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_STRIP_FILES ON)
# The libraries the binaries link come from dpkg-shlibdeps (dpkg-dev) when it is
# there; the platform plugins Qt loads at run time (xcb for the frame window)
# it cannot see, so they are named here either way.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
find_program(GRAVENTA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(GRAVENTA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4),"
         " libqt6printsupport6 (>= 6.4), libstdc++6 (>= 12), libc6 (>= 2.36)")
endif()
include(CPack)
