# Install rules and the two Debian packages (cpack -G DEB), one for each install component:
#   tools    tessaly-tools: kestrl, veltsw and devsim (console only, no Qt)
#   desktop  tessaly-desktop: tsltool with its desktop entry, icons and AppStream metadata
# Programs that are not part of this build (the desktop tool turned off) are simply left out.
include(GNUInstallDirs)

set(TESSALY_PACKAGE_tools tessaly-tools)
set(TESSALY_PACKAGE_desktop tessaly-desktop)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(compressed ${PROJECT_BINARY_DIR}/compressed)

# Manual pages and the changelog go in compressed as Debian wants them: gzip -9n (no name, no
# time stamp, so that two builds give the same bytes).
set(compressed_files)
function(tessaly_gzip source name)
    add_custom_command(OUTPUT ${compressed}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
        COMMAND gzip -9n -c ${source} > ${compressed}/${name}.gz
        DEPENDS ${source}
        VERBATIM)
    set(compressed_files ${compressed_files} ${compressed}/${name}.gz PARENT_SCOPE)
endfunction()

foreach(program kestrl veltsw devsim tsltool)
    if(NOT TARGET ${program})
        continue()
    endif()
    if(program STREQUAL "tsltool")
        set(component desktop)
    else()
        set(component tools)
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    tessaly_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.1)
    install(FILES ${compressed}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component})
    list(APPEND TESSALY_COMPONENTS ${component})
endforeach()
list(REMOVE_DUPLICATES TESSALY_COMPONENTS)

tessaly_gzip(${packaging}/changelog changelog)
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})

foreach(component IN LISTS TESSALY_COMPONENTS)
    install(FILES ${packaging}/copyright ${compressed}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TESSALY_PACKAGE_${component}}
            COMPONENT ${component})
endforeach()

if(TARGET tsltool)
    set(share ${CMAKE_INSTALL_DATAROOTDIR})
    install(FILES ${packaging}/tsltool.desktop DESTINATION ${share}/applications
            COMPONENT desktop)
    install(FILES ${packaging}/com.example.tessaly.tsltool.metainfo.xml
            DESTINATION ${share}/metainfo COMPONENT desktop)
    install(FILES ${packaging}/icons/tsltool.svg
            DESTINATION ${share}/icons/hicolor/scalable/apps COMPONENT desktop)
    foreach(size 48x48 256x256)
        install(FILES ${packaging}/icons/${size}/tsltool.png
                DESTINATION ${share}/icons/hicolor/${size}/apps COMPONENT desktop)
    endforeach()
endif()

set(CPACK_PACKAGE_NAME "tessaly-tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Tessaly R&D tools team <tools@tessaly.invalid>")
set(CPACK_PACKAGE_VENDOR "Tessaly R&D")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tessaly-tools")
set(CPACK_COMPONENTS_ALL ${TESSALY_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SOURCE "tessaly-tools")
if(TSLTOOL_WEB_ADDRESS)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TSLTOOL_WEB_ADDRESS}")
endif()
# Each package depends on the shared libraries its own programs link, as dpkg-shlibdeps finds
# them: the console package never takes Qt with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Directories as Debian wants them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "tessaly-tools")
# The first line is the synopsis; CPack indents the rest and turns an empty line into " .".
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Register tools for industrial controllers (Modbus, Sy/Max) and a simulator
kestrl views and forces the registers of a controller over Modbus TCP, RTU or
ASCII, or the Sy/Max serial protocol. veltsw configures the VELT2 serial
translator module and has a register viewer and a serial terminal. devsim
plays controllers on TCP, serial devices and pseudo-terminals for testing.

All three run in a terminal; this package needs no graphical libraries.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME "tessaly-desktop")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "Desktop register editor for industrial controllers (Modbus, Sy/Max)
TslTool opens connections to controllers over Modbus TCP, RTU and ASCII and
the Sy/Max serial protocol, each in a window of its own, with a register
editor polled in the background and a Lua 5.1 script console.")
# The platform plugins (xcb among them) that a Qt window needs to open on a desktop.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
