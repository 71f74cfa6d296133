# cmake --install: the program and Key.so together in lib/zelmorin (the program's own
# folder, the only place the Key library is loaded from), a link in bin, the desktop entry,
# the icon in the hicolor theme and the manual page.
set(zelmorin_carpeta lib/zelmorin)
install(TARGETS zelmorin RUNTIME DESTINATION ${zelmorin_carpeta})
install(TARGETS zelmorin_key LIBRARY DESTINATION ${zelmorin_carpeta})
install(CODE "
  set(destino \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${destino}\")
  file(CREATE_LINK ../${zelmorin_carpeta}/zelmorin \"\${destino}/zelmorin\" SYMBOLIC)
  message(STATUS \"Installing: \${destino}/zelmorin -> ../${zelmorin_carpeta}/zelmorin\")
")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zelmorin.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zelmorin.1 DESTINATION share/man/man1)
foreach(lado 16 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../imagenes/hicolor/${lado}.png
          DESTINATION share/icons/hicolor/${lado}x${lado}/apps RENAME zelmorin.png)
endforeach()
