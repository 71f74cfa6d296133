# Pictures and icon, compiled into the GUI library.
qt_add_resources(zelmorin_gui zelmorin_imagenes
  PREFIX "/zelmorin"
  BASE ${CMAKE_CURRENT_LIST_DIR}/imagenes
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/134.png
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/135.png
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/148.png
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/153.png
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/128-16.png
    ${CMAKE_CURRENT_LIST_DIR}/imagenes/128-32.png)

# The profile is read and written with QSettings; .CT tables with Qt's XML stream reader and
# writer, whose byte arrays the reader's interface takes.
target_link_libraries(zelmorin_files PUBLIC Qt6::Core)
