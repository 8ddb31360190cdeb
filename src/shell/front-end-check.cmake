# The program embeds the built front end (frontend/dist, made by scripts/build-frontend). Without it the build
# embeds a stand-in page that nobody can work with: configure warns, and installing such a build refuses before
# it writes anything. The C++ tests need no page, so they still build. Included before any install rule.
set(QUILL_FRONT_END_DIST ${PROJECT_SOURCE_DIR}/frontend/dist)
if(NOT EXISTS ${QUILL_FRONT_END_DIST}/index.html)
    message(WARNING "The built front end (frontend/dist) is missing, so this build of Quillstone has no user "
                    "interface and cannot be installed. Build the front end with scripts/build-frontend (or make "
                    "frontend) first.")
    install(CODE "message(FATAL_ERROR \"This build of Quillstone has no user interface: frontend/dist was missing \"
                                      \"when it was configured. Build the front end with scripts/build-frontend \"
                                      \"(or make frontend), build the program again, then install.\")")
endif()
