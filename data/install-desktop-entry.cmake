# Run by `cmake --install`: writes the desktop entry with the path of the program as installed, so that a prefix
# that is not on PATH still starts it. The install rule sets QUILL_ENTRY_TEMPLATE and QUILL_BINDIR; the prefix is
# the one in force at install time.
set(program "${CMAKE_INSTALL_PREFIX}/${QUILL_BINDIR}/quillstone")
if(program MATCHES "[\"`$\\\\%\n\r]")
    message(FATAL_ERROR "The desktop entry cannot name a program path with quotes, $, %, backslashes or line "
                        "breaks: ${program}")
endif()
if(program MATCHES " ")
    set(QUILL_EXEC "\"${program}\"")
else()
    set(QUILL_EXEC "${program}")
endif()
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.quillstone.desktop.desktop")
message(STATUS "Installing: ${target}")
configure_file("${QUILL_ENTRY_TEMPLATE}" "${target}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
