# Writes OUTPUT, a header with the git revision of SOURCE_DIR (empty outside a git tree or
# without git), only when its text changes.
find_package(Git QUIET)
set(revision "")
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        set(revision "")
    endif()
endif()
set(text "// Written by the build: the git revision this build was made from.\n#pragma once\nconstexpr const char kBuildRevision[] = \"${revision}\";\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
endif()
