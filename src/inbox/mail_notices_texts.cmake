# The desktop notification texts in each language (new mail, and the window's "keeps running" notice), taken
# from the front end's dictionaries when the build is configured, so the program and the page never disagree on a
# translation. Only these few keys are compiled in.
# Writes inbox/mail_notices_texts.inc under the binary folder: one initialiser {key, en, ms-MY, zh-CN} per text.
function(quill_generate_mail_notice_texts output)
    set(keys
        "Quillstone · New email"
        "New email received for {{account}}. Open Inbox to read it."
        "{{count}} new emails received for {{account}}. Open Inbox to read them."
        "Quillstone keeps running"
        "The window is closed, but Quillstone keeps running in the background. Start Quillstone again to open it.")
    set(languages en ms-MY zh-CN)
    set(files)
    foreach(language IN LISTS languages)
        set(file ${PROJECT_SOURCE_DIR}/locales/${language}.json)
        list(APPEND files ${file})
        file(READ ${file} dictionary_${language})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})

    set(content "// Generated from locales/*.json when the build is configured; edit the dictionaries, not this file.\n")
    foreach(key IN LISTS keys)
        string(APPEND content "{R\"quill_text(${key})quill_text\"")
        foreach(language IN LISTS languages)
            string(JSON type ERROR_VARIABLE failure TYPE "${dictionary_${language}}" "${key}")
            if(failure OR NOT type STREQUAL "STRING")
                message(FATAL_ERROR "locales/${language}.json has no text for the notification key \"${key}\"")
            endif()
            string(JSON value GET "${dictionary_${language}}" "${key}")
            string(FIND "${value}" ")quill_text\"" clash)
            if(NOT clash EQUAL -1)
                message(FATAL_ERROR "locales/${language}.json: the text of \"${key}\" cannot be compiled in")
            endif()
            string(APPEND content ", R\"quill_text(${value})quill_text\"")
        endforeach()
        string(APPEND content "},\n")
    endforeach()

    # Written only when it changed, so a re-configure does not rebuild the inbox.
    file(WRITE ${output}.new "${content}")
    file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
    file(REMOVE ${output}.new)
endfunction()
