# The fuzz preset's compiler: the clang of the Debian release this builds on,
# whose libFuzzer scripts/install-deps installs with it (clang 14 on bookworm,
# 19 on trixie). Read from there so the release's names live in one place.
execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/install-deps" --clang
    OUTPUT_VARIABLE dropvane_clang_version
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE dropvane_clang_status)
if(NOT dropvane_clang_status EQUAL 0 OR NOT dropvane_clang_version MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The fuzz build needs the clang of a Debian release scripts/install-deps knows")
endif()
set(CMAKE_CXX_COMPILER "clang++-${dropvane_clang_version}")
