# Fetches the Montserrat faces (SIL Open Font License) from the npm package
# @expo-google-fonts/montserrat and unpacks the three the application uses.
# Run at build time by Dropvane/CMakeLists.txt:
#   cmake -DNPM=... -DPACKAGE=name@version -DDEST=dir -P FetchMontserrat.cmake
# The faces are never committed; without them the build stops here, saying why.
foreach(var NPM PACKAGE DEST)
    if(NOT ${var})
        message(FATAL_ERROR "FetchMontserrat.cmake: ${var} is not set")
    endif()
endforeach()

set(faces
    400Regular/Montserrat_400Regular.ttf
    600SemiBold/Montserrat_600SemiBold.ttf
    700Bold/Montserrat_700Bold.ttf)

set(work "${DEST}/download")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(
    COMMAND "${NPM}" pack "${PACKAGE}" --pack-destination "${work}" --silent
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 300)
file(GLOB archives "${work}/*.tgz")
list(LENGTH archives count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR
        "The Montserrat fonts could not be fetched: `npm pack ${PACKAGE}` failed "
        "(status ${status}). The build needs the npm registry once; the faces are "
        "not kept in the repository.\n${errors}")
endif()

file(ARCHIVE_EXTRACT INPUT "${archives}" DESTINATION "${work}")
foreach(face IN LISTS faces)
    get_filename_component(name "${face}" NAME)
    if(NOT EXISTS "${work}/package/${face}")
        message(FATAL_ERROR "The package ${PACKAGE} has no ${face}; pin a version that has it.")
    endif()
    file(COPY_FILE "${work}/package/${face}" "${DEST}/${name}" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${work}")
