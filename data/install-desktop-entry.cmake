# Run by `cmake --install`: writes the desktop entry with the path of the program as installed, so that a prefix
# that is not on PATH still starts it. The install rule sets QUILL_ENTRY_TEMPLATE, QUILL_BINDIR and QUILL_DATADIR;
# the prefix is the one in force at install time. Like every other installed file, the entry is listed in the
# install manifest by its path under the prefix, without DESTDIR.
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
set(entry "${CMAKE_INSTALL_PREFIX}/${QUILL_DATADIR}/applications/com.quillstone.desktop.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${QUILL_ENTRY_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
