# The message catalogues: msgfmt compiles po/*.po (checking that every translation keeps its
# original's printf directives) and each .mo becomes a byte array in a generated source, so
# the program carries its languages inside and needs no installed files on any platform.
find_program(ZOLT_MSGFMT msgfmt REQUIRED)

# zolt_add_catalogues(TARGET): compiles po/en.po and po/zh_CN.po into TARGET.
function(zolt_add_catalogues target)
    set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/catalogues)
    set(sources "")
    foreach(pair "en;En" "zh_CN;Zh")
        list(GET pair 0 lang)
        list(GET pair 1 symbol)
        set(po ${PROJECT_SOURCE_DIR}/po/${lang}.po)
        set(mo ${gen_dir}/${lang}.mo)
        set(cpp ${gen_dir}/Catalogue_${lang}.cpp)
        add_custom_command(OUTPUT ${mo}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}
            COMMAND ${ZOLT_MSGFMT} --check-format --endianness=little -o ${mo} ${po}
            DEPENDS ${po}
            COMMENT "Compiling the catalogue ${lang}.po")
        add_custom_command(OUTPUT ${cpp}
            COMMAND ${CMAKE_COMMAND} -DMO=${mo} -DOUT=${cpp} -DSYMBOL=g_ZoltCatalogue${symbol}
                    -P ${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogue.cmake
            DEPENDS ${mo} ${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogue.cmake
            COMMENT "Embedding the catalogue ${lang}.mo")
        list(APPEND sources ${cpp})
    endforeach()
    target_sources(${target} PRIVATE ${sources})
endfunction()
