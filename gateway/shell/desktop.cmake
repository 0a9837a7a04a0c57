# Desktop integration of both programs, placed where a distribution puts them: programs in
# bin, menu entries in share/applications, icons in the hicolor theme. The forms and the
# tray icon are compiled into the programs. The autostart entry is installed off: a user
# enables it by copying it into ~/.config/autostart (it starts the gateway with "/silent",
# so a login without the token plugged in shows nothing).
include(GNUInstallDirs)

set(desktopdir ${CMAKE_SOURCE_DIR}/resources)
install(TARGETS tokengate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktopdir}/tokengate.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktopdir}/tokengate.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${desktopdir}/tokengate-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tokengate.png)
endforeach()
install(FILES ${desktopdir}/tokengate-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tokengate/autostart RENAME tokengate.desktop)

# The installer's program is its own target; its menu entry is shared desktop material.
if(TARGET certinstaller)
  install(TARGETS certinstaller RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${desktopdir}/tokengate-certinstaller.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME certinstaller.desktop)
  install(FILES ${desktopdir}/certinstaller.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()
