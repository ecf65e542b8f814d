# Helpers shared by the subsystem folders.
#
# Each library is made from every source below its folder, so that modules can be added
# without touching a shared list.

function(quondrel_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h")
  list(FILTER srcs EXCLUDE REGEX "/qt/")  # Qt views live in their own targets
  if(NOT srcs)
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# quondrel_gtest(NAME name SOURCES ... LIBS ... [FIXTURES] [LABELS ...])
# One test program; each of its cases is a CTest test. FIXTURES makes the cases wait
# for the generated DVD material and tells them where it is.
function(quondrel_gtest)
  cmake_parse_arguments(T "FIXTURES;GUI" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quondrel_test_support GTest::gtest GTest::gtest_main
                        GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  # One variable only: gtest_discover_tests cannot carry a list of them. The source folder reaches
  # the tests as a compile definition; window tests choose the offscreen platform themselves.
  target_compile_definitions(${T_NAME} PRIVATE QUONDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props ENVIRONMENT "QUONDREL_FIXTURES=${QUONDREL_FIXTURES_DIR}")
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED dvd_material)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Listing a sanitizer build's cases can take far longer than the default 5 s on a busy machine.
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# quondrel_fuzzer(NAME name SOURCES ... LIBS ... [SEEDS dir])
# Built only in the clang fuzz tree; runs for QUONDREL_FUZZ_SECONDS as a test.
function(quondrel_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUONDREL_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME}")
  add_test(NAME ${F_NAME}
           COMMAND "${PROJECT_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh" $<TARGET_FILE:${F_NAME}>
                   "${corpus}" "${QUONDREL_FUZZ_SECONDS}" "${F_SEEDS}")
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz FIXTURES_REQUIRED dvd_material
                       ENVIRONMENT "QUONDREL_FIXTURES=${QUONDREL_FIXTURES_DIR}")
endfunction()
