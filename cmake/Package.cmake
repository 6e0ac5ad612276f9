# The Debian package, made by scripts/package.sh (cpack -G DEB) from the install rules:
# the window, the collect command, the demo site, the menu entry, the icons and the manual
# page, under /usr. Its Depends are read from the shared libraries that the programs link
# (dpkg-shlibdeps, from dpkg-dev), plus the CJK font that the window falls back to and Qt's
# Chinese translations (without them the window's dialogs and boxes speak English).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovrindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ovrindle)
set(CPACK_PACKAGE_CONTACT "Ovrindle maintainers <maintainers@users.noreply.c-seed-543751eb.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Taobao affiliate product collector (淘宝客商品采集)")
set(CPACK_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION}
Walks the Taobao affiliate platform's product list pages for chosen criteria,
scrapes each product (id, title, price, picture), turns its promotion link into
the affiliate's own link with their PID, can read each seller's details, and
saves the rows as XML, CSV or JSON in GBK, as CSV (with a byte-order mark),
JSON or XML in UTF-8, or as an Excel workbook (.xlsx). Holds the window program (ovrindle),
the collect command for scheduled jobs (ovrindle-collect) and a demo affiliate
site to try them on (ovrindle-demo-site).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # ovrindle_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
include(CPack)
