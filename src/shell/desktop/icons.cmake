# Renders the icons drawn in icons/ to PNG at build time (rsvg-convert) and embeds the images with .incbin, in a
# table of name, size and bytes: the application icon in three sizes for the window, the notifications and the
# hicolor theme, and the tray's idle and busy images.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

function(quill_embed_icons target)
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/icons")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/icons")
    # name, pixel size, drawing
    set(images
        "com.quillstone.desktop|48|com.quillstone.desktop"
        "com.quillstone.desktop|128|com.quillstone.desktop"
        "com.quillstone.desktop|256|com.quillstone.desktop"
        "quillstone-tray-idle|48|quillstone-tray-idle"
        "quillstone-tray-busy|48|quillstone-tray-busy")
    set(asm "\t.section .rodata\n")
    set(decls "")
    set(table "")
    set(pngs "")
    set(index 0)
    foreach(image IN LISTS images)
        string(REPLACE "|" ";" parts "${image}")
        list(GET parts 0 name)
        list(GET parts 1 size)
        list(GET parts 2 drawing)
        set(png "${out}/${name}-${size}.png")
        add_custom_command(OUTPUT "${png}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
            COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png --output "${png}"
                    "${source}/${drawing}.svg"
            DEPENDS "${source}/${drawing}.svg"
            COMMENT "Rendering ${name} at ${size} pixels"
            VERBATIM)
        list(APPEND pngs "${png}")
        string(APPEND asm "\t.balign 16\n\t.global quill_icon_${index}\nquill_icon_${index}:\n"
                          "\t.incbin \"${png}\"\n\t.global quill_icon_${index}_end\nquill_icon_${index}_end:\n")
        string(APPEND decls "extern const unsigned char quill_icon_${index}[];\n"
                            "extern const unsigned char quill_icon_${index}_end[];\n")
        string(APPEND table "    {\"${name}\", ${size}, {quill_icon_${index}, quill_icon_${index}_end}},\n")
        math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")

    file(WRITE "${out}/icons.S.new" "${asm}")
    configure_file("${out}/icons.S.new" "${out}/icons.S" COPYONLY)
    file(WRITE "${out}/icons_table.cpp.new"
         "// Generated at configure time: the embedded icon images.\n#include \"shell/desktop/icons.h\"\n\n"
         "extern \"C\" {\n${decls}}\n\nnamespace quill::shell::desktop {\n\n"
         "namespace {\nconst IconImage kIcons[] = {\n${table}};\n}  // namespace\n\n"
         "std::span<const IconImage> embedded_icons() { return kIcons; }\n\n}  // namespace quill::shell::desktop\n")
    configure_file("${out}/icons_table.cpp.new" "${out}/icons_table.cpp" COPYONLY)
    set_source_files_properties("${out}/icons.S" PROPERTIES OBJECT_DEPENDS "${pngs}")
    add_custom_target(${target}_icons DEPENDS ${pngs})
    add_dependencies(${target} ${target}_icons)
    target_sources(${target} PRIVATE "${out}/icons.S" "${out}/icons_table.cpp")
    # The rendered application icons, for the install rules.
    set(QUILL_ICON_DIR "${out}" PARENT_SCOPE)
endfunction()
