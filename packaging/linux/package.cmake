# The Debian package: the text files generated from the build settings, then
# build-deb.sh with dpkg's tools.
set(generated "${CMAKE_CURRENT_BINARY_DIR}/deb")
set(linux "${CMAKE_CURRENT_SOURCE_DIR}/linux")
set(screenshot "${linux}/screenshot.png")

# The screenshot's size for the AppStream data, read from its PNG header.
file(READ "${screenshot}" png_header LIMIT 24 HEX)
string(SUBSTRING "${png_header}" 32 8 width_hex)
string(SUBSTRING "${png_header}" 40 8 height_hex)
math(EXPR VELMORA_SCREENSHOT_WIDTH "0x${width_hex}")
math(EXPR VELMORA_SCREENSHOT_HEIGHT "0x${height_hex}")

# The changelog's date, in the form Debian's changelogs use.
execute_process(COMMAND date -u -R -d "${VELMORA_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE VELMORA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(VELMORA_MAN_NAME "${VELMORA_PACKAGE_NAME}")
string(TOUPPER "${VELMORA_MAN_NAME}" VELMORA_MAN_NAME)
string(REPLACE "-" "\\-" VELMORA_MAN_NAME_ESCAPED "${VELMORA_PACKAGE_NAME}")

# The desktop entry and the metainfo in English from the build settings,
# then with every language of po/ merged in by msgfmt (Name[ar]=...,
# xml:lang="ar"), so that adding a language's .po is all it takes.
set(templates "${generated}/templates")
set(desktop_template "${templates}/${VELMORA_IDENTIFIER}.desktop")
set(metainfo_template "${templates}/${VELMORA_IDENTIFIER}.metainfo.xml")
configure_file("${linux}/app.desktop.in" "${desktop_template}" @ONLY)
configure_file("${linux}/metainfo.xml.in" "${metainfo_template}" @ONLY)
set(VELMORA_DESKTOP_FILE "${generated}/${VELMORA_IDENTIFIER}.desktop")
set(VELMORA_METAINFO_FILE "${generated}/${VELMORA_IDENTIFIER}.metainfo.xml")
file(STRINGS "${VELMORA_PO_DIR}/LINGUAS" linguas REGEX "^[a-zA-Z_@]+$")
list(TRANSFORM linguas PREPEND "${VELMORA_PO_DIR}/" OUTPUT_VARIABLE po_files)
list(TRANSFORM po_files APPEND ".po")
add_custom_command(
  OUTPUT "${VELMORA_DESKTOP_FILE}" "${VELMORA_METAINFO_FILE}"
  COMMAND "${MSGFMT}" --desktop "--template=${desktop_template}" -d "${VELMORA_PO_DIR}"
          -o "${VELMORA_DESKTOP_FILE}"
  COMMAND "${MSGFMT}" --xml "--template=${metainfo_template}" -d "${VELMORA_PO_DIR}"
          -o "${VELMORA_METAINFO_FILE}"
  DEPENDS "${desktop_template}" "${metainfo_template}" "${VELMORA_PO_DIR}/LINGUAS" ${po_files}
  COMMENT "Merging the translations into the desktop entry and the metainfo"
  VERBATIM)
add_custom_target(velmora_desktop_files ALL DEPENDS "${VELMORA_DESKTOP_FILE}" "${VELMORA_METAINFO_FILE}")

# The translators' template: the shell's texts with the desktop entry's and
# the metainfo's (po/README.md).
set(VELMORA_POT "${CMAKE_BINARY_DIR}/po/${VELMORA_TEXT_DOMAIN}.pot")
add_custom_command(
  OUTPUT "${VELMORA_POT}"
  COMMAND "${XGETTEXT}" --from-code=UTF-8 --package-name=${VELMORA_TEXT_DOMAIN}
          "--package-version=${VELMORA_VERSION}" -o "${VELMORA_POT}.files"
          "${desktop_template}" "${metainfo_template}"
  COMMAND sed -i "s/charset=CHARSET/charset=UTF-8/" "${VELMORA_POT}.files"
  COMMAND msgcat --use-first -o "${VELMORA_POT}" "${VELMORA_CODE_POT}" "${VELMORA_POT}.files"
  DEPENDS "${VELMORA_CODE_POT}" "${desktop_template}" "${metainfo_template}"
  COMMENT "Writing the translators' template ${VELMORA_POT}"
  VERBATIM)
add_custom_target(velmora_pot ALL DEPENDS "${VELMORA_POT}")
add_dependencies(velmora_pot velmora_code_pot)
configure_file("${linux}/control.in" "${generated}/control" @ONLY)
configure_file("${linux}/changelog.in" "${generated}/changelog" @ONLY)
configure_file("${linux}/copyright.in" "${generated}/copyright" @ONLY)
configure_file("${linux}/program.1.in" "${generated}/${VELMORA_PACKAGE_NAME}.1" @ONLY)
file(CONFIGURE OUTPUT "${generated}/names.txt"
     CONTENT "${VELMORA_PACKAGE_NAME}\n${VELMORA_IDENTIFIER}\n")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(VELMORA_DEB "${VELMORA_PACKAGE_DIR}/${VELMORA_PACKAGE_NAME}_${VELMORA_VERSION}_${deb_arch}.deb")
file(GLOB icon_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*.png")
set(catalogue_files "")
foreach(lang IN LISTS linguas)
  list(APPEND catalogue_files "${VELMORA_CATALOGUE_${lang}}")
endforeach()
add_custom_command(
  OUTPUT "${VELMORA_DEB}"
  COMMAND bash "${linux}/build-deb.sh" "$<TARGET_FILE:velmora-workbay>" "${generated}"
          "${CMAKE_SOURCE_DIR}/icons" "${screenshot}" "${CMAKE_CURRENT_BINARY_DIR}/deb-work"
          "${VELMORA_DEB}" "${VELMORA_LOCALE_DIR}"
  DEPENDS velmora-workbay velmora_catalogues ${catalogue_files} "${linux}/build-deb.sh" "${screenshot}" ${icon_files}
          "${CMAKE_SOURCE_DIR}/icons/icon.svg" "${VELMORA_DESKTOP_FILE}" "${VELMORA_METAINFO_FILE}"
          "${generated}/control" "${generated}/changelog" "${generated}/copyright"
          "${generated}/${VELMORA_PACKAGE_NAME}.1"
  COMMENT "Building the Debian package ${VELMORA_DEB}"
  VERBATIM)
add_custom_target(velmora-deb ALL DEPENDS "${VELMORA_DEB}")
