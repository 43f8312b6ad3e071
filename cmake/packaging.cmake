# Install rules and the Debian package (cpack -G DEB). Programs that are not part of this
# build (a folder not yet present, or the desktop tool turned off) are simply left out.
include(GNUInstallDirs)

foreach(program kestrl veltsw tsltool devsim)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
            install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
                    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        endif()
    endif()
endforeach()

set(CPACK_PACKAGE_NAME "tessaly-tools")
set(CPACK_PACKAGE_VERSION "1.0.0")
set(CPACK_PACKAGE_CONTACT "Tessaly R&D tools team <tools@tessaly.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Register tools for industrial controllers (Modbus, Sy/Max) and a device simulator")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tessaly-tools")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package depends on the shared libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
