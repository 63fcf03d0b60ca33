# A Debian package of the installed files (`cmake --build build --target package`, or cpack in
# the build folder): the programs, the desktop entry, the icon, the MIME type of project
# files, the starter templates and the help. Its dependencies are read off the programs'
# shared libraries by dpkg-shlibdeps; the desktop's menu, icon and MIME caches are brought up
# to date by their own packages' triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fotolist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Fotolist")
set(CPACK_PACKAGE_CONTACT "Fotolist maintainers <maintainers@users.noreply.c-seed-1cfe289d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTML photo gallery builder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Publishes JPEG photos as a static HTML gallery.\n"
    "Fotolist builds a gallery from a project (.kpg): themes of pictures, thumbnail and\n"
    "picture pages from HTML templates. The package holds the desktop program and the\n"
    "command-line builder fotolist-build.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own Russian texts for the file dialogs and message boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
