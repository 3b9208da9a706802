# Debian package of the executable and its desktop integration: cpack -G DEB in the build tree.
set(KESTRUNE_MAINTAINER "Kestrune maintainers <maintainers@users.noreply.c-seed-221e0608.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "Kestrune")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extractor for WordPress site backups (.wpress)")
# Lines of the extended description, kept short as Debian's control files want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kestrune opens a WordPress site backup stored as a .wpress archive and writes"
  "every file it holds below a destination folder, recreating the site's folder"
  "structure. It checks that the archive is complete and undoes zlib, gzip or"
  "bzip2 compression and AES-256-CBC encryption on the way."
  ""
  "It runs as a desktop application, which opens .wpress files from the file"
  "manager, and from the command line without a window. It only reads"
  "archives; it never writes one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUNE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the executable links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Their dpkg triggers refresh the MIME database, the icon cache and the desktop entries' MIME cache.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, hicolor-icon-theme, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
