# The manual page quillstone(1), with this build's version and release date, installed in section 1.
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillstone.1.in ${CMAKE_CURRENT_BINARY_DIR}/quillstone.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillstone.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
