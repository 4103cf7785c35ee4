# PNG renderings of an SVG icon for the hicolor theme. A desktop without GTK's
# SVG image loader (librsvg's, a recommendation that minimal installs leave
# out) finds no icon in an SVG-only theme entry; PNG is the one format every
# loader reads, and the theme looks a size up in its own folder first. The
# PNGs are rendered at build time with librsvg's rsvg-convert.
include_guard(GLOBAL)
include(GNUInstallDirs)
find_program(DROPVANE_RSVG_CONVERT rsvg-convert)
if(NOT DROPVANE_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is missing (librsvg2-bin; scripts/install-deps installs it)")
endif()

# dropvane_icon_pngs(TARGET SVG NAME COMPONENT SIZES...): builds NAME.png at
# each size from SVG and installs them as
# share/icons/hicolor/<size>x<size>/apps/NAME.png in COMPONENT.
function(dropvane_icon_pngs target svg name component)
    set(outputs)
    foreach(size IN LISTS ARGN)
        set(folder ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
        set(png ${folder}/${name}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${DROPVANE_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
                    --output ${png} ${svg}
            DEPENDS ${svg}
            COMMENT "Rendering ${name}.png at ${size} pixels"
            VERBATIM)
        list(APPEND outputs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT ${component})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
