# What the package installs besides the programs (which their own folders install), and the Debian
# package itself: after "cmake --build build", "cd build && cpack -G DEB" makes
# brimfold_VERSION_ARCH.deb. Included by the top-level CMakeLists after every folder.

include(GNUInstallDirs)
set(BRIMFOLD_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/brimfold)
set(pkg_out ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${pkg_out})

# ---- Desktop entry, icon, AppStream metainfo ----
set(BRIMFOLD_APPSTREAM_ID example.teko_tracking.Brimfold)
if(BRIMFOLD_GUI)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/brimfold.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/brimfold.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/${BRIMFOLD_APPSTREAM_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# ---- Shell completion of brimfold-cli ----
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/brimfold-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME brimfold-cli)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/_brimfold-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# ---- Documents ----
# The README links its pictures and documents in docs/; they are installed beside it, so its links
# lose the "docs/" in the installed copy.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REPLACE "](docs/" "](" readme "${readme}")
file(CONFIGURE OUTPUT ${pkg_out}/README.md CONTENT "${readme}" @ONLY)
file(GLOB doc_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${pkg_out}/README.md ${doc_files} ${PROJECT_SOURCE_DIR}/resources/debian/copyright
        DESTINATION ${BRIMFOLD_DOCDIR})

# Debian's changelog of the package, compressed without a time stamp as Debian's tools do; dated
# when configured ($SOURCE_DATE_EPOCH when set). The package is native (no Debian revision), so it is
# installed as changelog.gz.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${pkg_out}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${pkg_out}/changelog.Debian.gz
    COMMAND gzip -9nf -k ${pkg_out}/changelog.Debian
    DEPENDS ${pkg_out}/changelog.Debian
    COMMENT "Compressing the package's changelog" VERBATIM)
set(pkg_generated ${pkg_out}/changelog.Debian.gz)
install(FILES ${pkg_out}/changelog.Debian.gz DESTINATION ${BRIMFOLD_DOCDIR} RENAME changelog.gz)

# ---- Manual pages, made from docs/*.md by pandoc ----
find_program(PANDOC pandoc)
set(man_pages brimfold:brimfold.md brimfold-cli:cli.md)
if(PANDOC)
    foreach(page IN LISTS man_pages)
        string(REPLACE ":" ";" page "${page}")
        list(GET page 0 name)
        list(GET page 1 source)
        set(man ${pkg_out}/man/${name}.1)
        add_custom_command(OUTPUT ${man}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/man
            COMMAND ${PANDOC} -s -t man ${PROJECT_SOURCE_DIR}/docs/${source} -o ${man}
            COMMAND gzip -9nf ${man}
            DEPENDS ${PROJECT_SOURCE_DIR}/docs/${source}
            COMMENT "Making the manual page ${name}(1)" VERBATIM)
        list(APPEND pkg_generated ${man}.gz)
        install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
else()
    message(STATUS "pandoc not found: the manual pages are not made (scripts/setup --extra installs it)")
endif()
add_custom_target(brimfold_package_files ALL DEPENDS ${pkg_generated})

# ---- The Debian package ----
set(CPACK_PACKAGE_NAME brimfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Teko")
set(CPACK_PACKAGE_CONTACT "Brimfold developers <brimfold@teko-tracking.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fetch and view a GPS tracker's message log")
set(CPACK_PACKAGE_DESCRIPTION
    "Brimfold Client fetches the message log of one radio-connected GPS tracker from
the maker's JSON web service and shows it as a coloured log, a table, a map
and a chart, and writes it as JSON, TSF, CSV, GPX, KML or GeoJSON.
The package holds the window (brimfold) and the command-line client
(brimfold-cli).")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# What the programs load at run time without linking it, which dpkg-shlibdeps cannot see: the
# browser's helper process and data, the platform and SVG plugins, the SQLite driver of the map's
# tile files. Leaflet is built into the program from libjs-leaflet when it is built.
if(BRIMFOLD_GUI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6webenginecore6-bin, libqt6webengine6-data, libqt6sql6-sqlite, libqt6svg6, ca-certificates")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, xdg-utils")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_SOURCE_IGNORE_FILES /build /\\.git/)
include(CPack)
