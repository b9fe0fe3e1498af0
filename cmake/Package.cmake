# The Debian package (cpack -G DEB in the build folder): what `cmake
# --install` puts in place under /usr, that is wkrv-decode and its man page,
# and with the viewer (WKRV_GUI) wkrv, its launcher with the image/jpeg
# claim, the AppStream metainfo, the icons and its man page.  Depends comes
# from dpkg-shlibdeps over the programs.  The architecture is the target's:
# amd64 natively, arm64 from the aarch64 cross build, whose libraries
# dpkg-shlibdeps finds in arm64's multiarch folders and their packages (not
# in the cross toolchain's folder, whose packages are the build machine's).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wkrv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The WinKRV developers")
set(CPACK_PACKAGE_CONTACT "The WinKRV developers <winkrv@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast JPEG viewer in the manner of the 16-bit era")
set(CPACK_PACKAGE_DESCRIPTION "WinKRV shows one JPEG picture at a time in a plain window, \
decoded by its own 16-bit integer decoder into a 256-colour picture.  wkrv-decode writes \
the same picture as a BMP file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/winkrv/winkrv")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
include(CPack)
