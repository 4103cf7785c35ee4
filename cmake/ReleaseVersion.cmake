# The version lives in one place: the newest entry of debian/changelog, which
# the Debian package takes it from. The program (dropvane --version, the About
# item, the update check), the AppStream metainfo and the man pages take it from
# here, so a release is one `dch -v X.Y.Z` and nothing else to keep in step.
#
# Included before project(), it sets:
#   DROPVANE_RELEASE_VERSION   X.Y.Z of the newest entry
#   DROPVANE_RELEASE_DATE      its date, YYYY-MM-DD
#   DROPVANE_RELEASE_MONTH     its month as man pages give it ("December 2026")
#   DROPVANE_METAINFO_RELEASES the <release> elements of every entry, newest first
# Run as a script (cmake -P cmake/ReleaseVersion.cmake) it prints the version.
include_guard(GLOBAL)

set(DROPVANE_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
if(NOT EXISTS ${DROPVANE_CHANGELOG})
    message(FATAL_ERROR "${DROPVANE_CHANGELOG} is missing: the version is read from it")
endif()
# One list item a line; a semicolon, which would split an item, is held as a
# placeholder until the text is written out.
file(READ ${DROPVANE_CHANGELOG} dropvane_changelog)
string(REPLACE ";" "__SEMICOLON__" dropvane_changelog "${dropvane_changelog}")
string(REPLACE "\n" ";" dropvane_changelog_lines "${dropvane_changelog}")

set(dropvane_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(dropvane_month_names January February March April May June July August September October November December)

function(dropvane_xml_text out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "__SEMICOLON__" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(DROPVANE_RELEASE_VERSION "")
set(DROPVANE_METAINFO_RELEASES "")
set(dropvane_entry_version "")
set(dropvane_entry_items "")
set(dropvane_item "")
foreach(line IN LISTS dropvane_changelog_lines)
    if(line MATCHES "^dropvane \\(([^)]*)\\) [^_]+__SEMICOLON__ ")
        set(dropvane_entry_version "${CMAKE_MATCH_1}")
        # The program compares versions as numbers; a Debian revision or epoch
        # would give the package a version the program does not have.
        if(NOT dropvane_entry_version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
            message(FATAL_ERROR "debian/changelog: version \"${dropvane_entry_version}\" is not X.Y.Z; "
                                "the package is native and the program takes the same version")
        endif()
        set(dropvane_entry_items "")
        set(dropvane_item "")
    elseif(line MATCHES "^  \\* (.*)$")
        if(NOT dropvane_item STREQUAL "")
            list(APPEND dropvane_entry_items "${dropvane_item}")
        endif()
        set(dropvane_item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    +(.*)$" AND NOT dropvane_item STREQUAL "")
        string(APPEND dropvane_item " ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ -- .*>  [A-Za-z]+, +([0-9]+) ([A-Za-z]+) ([0-9]+) ")
        if(dropvane_entry_version STREQUAL "")
            message(FATAL_ERROR "debian/changelog: a closing line without an entry: ${line}")
        endif()
        set(day ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_3})
        list(FIND dropvane_months "${CMAKE_MATCH_2}" month)
        if(month LESS 0)
            message(FATAL_ERROR "debian/changelog: no month in \"${line}\"")
        endif()
        math(EXPR month_number "${month} + 1")
        string(LENGTH "${day}" day_digits)
        if(day_digits EQUAL 1)
            set(day "0${day}")
        endif()
        if(month_number LESS 10)
            set(month_number "0${month_number}")
        endif()
        if(NOT dropvane_item STREQUAL "")
            list(APPEND dropvane_entry_items "${dropvane_item}")
            set(dropvane_item "")
        endif()
        if(DROPVANE_RELEASE_VERSION STREQUAL "")
            set(DROPVANE_RELEASE_VERSION ${dropvane_entry_version})
            set(DROPVANE_RELEASE_DATE ${year}-${month_number}-${day})
            list(GET dropvane_month_names ${month} month_name)
            set(DROPVANE_RELEASE_MONTH "${month_name} ${year}")
        endif()
        # Each entry's items are its release notes.
        set(notes "")
        foreach(item IN LISTS dropvane_entry_items)
            dropvane_xml_text(item "${item}")
            string(APPEND notes "          <li>${item}</li>\n")
        endforeach()
        string(APPEND DROPVANE_METAINFO_RELEASES
            "    <release version=\"${dropvane_entry_version}\" date=\"${year}-${month_number}-${day}\">\n"
            "      <description>\n        <ul>\n${notes}        </ul>\n      </description>\n"
            "    </release>\n")
        set(dropvane_entry_version "")
    endif()
endforeach()
if(DROPVANE_RELEASE_VERSION STREQUAL "")
    message(FATAL_ERROR "debian/changelog holds no complete entry to take the version from")
endif()
string(STRIP "${DROPVANE_METAINFO_RELEASES}" DROPVANE_METAINFO_RELEASES)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${DROPVANE_RELEASE_VERSION}")
endif()
