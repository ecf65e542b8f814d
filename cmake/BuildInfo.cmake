# Writes OUT, the header that names the build: the project VERSION and the short commit of
# SOURCE_DIR ("unknown" outside a clone). Run at every build; the file is rewritten only when its
# text changes, so a build after a commit shows the new commit and rebuilds only what shows it.
execute_process(COMMAND git rev-parse --short HEAD
                WORKING_DIRECTORY "${SOURCE_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE commit ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "#pragma once\n#define QUONDREL_VERSION \"${VERSION}\"\n#define QUONDREL_BUILD_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
