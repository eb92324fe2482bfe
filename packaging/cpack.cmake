# The Debian package: velbrook_VERSION_amd64.deb, installing into /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velbrook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copy a whole disk or disk image, block by block")
set(CPACK_PACKAGE_DESCRIPTION
    "Velbrook copies disks and disk images block by block: disk to disk, disk to image, image to disk
and image to image, with images plain or compressed with gzip, bzip2, zlib, zstd or xz. Unreadable blocks of
a failing disk are written as zeros and the copy goes on. The package holds the desktop program
velbrook and the console program velbrook-cli.")
set(CPACK_PACKAGE_CONTACT "Velbrook maintainers <maintainers@velbrook.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# The libraries the programs link come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A user opens disks through the system's disk service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
include(CPack)
