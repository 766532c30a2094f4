# Shared build helpers: warnings, libraries loaded by name, tests, fuzzers, benchmarks.

# Warnings are on for every target of ours, and fatal with MIRLA_WERROR.
function(mirla_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wshadow=local>)
  endif()
  if(MIRLA_WERROR AND NOT MIRLA_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12 at -O3 reports a false -Wrestrict inside libstdc++ for
      # "text" + std::string (fixed in GCC 13); it stays a warning there.
      target_compile_options(${target} PRIVATE $<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:-Wno-error=restrict>)
    endif()
  endif()
endfunction()

# A shared library that the program loads with dlopen by the name NAME.so from
# its own folder. Only symbols marked for export are visible, and the library
# binds its own symbols first, so two of them loaded at once never mix.
function(mirla_add_loadable_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so")
  # The program loads it at run time: nothing links it, so the run command's
  # target (mirla_programs) names it.
  set_property(GLOBAL APPEND PROPERTY MIRLA_LOADABLE_LIBRARIES ${name})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  if(NOT MIRLA_FUZZ)
    # The sanitizer runtime of the fuzz build is left for the program to bring.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(L_LIBS)
    target_link_libraries(${name} PRIVATE ${L_LIBS})
  endif()
  if(L_INCLUDES)
    target_include_directories(${name} PUBLIC ${L_INCLUDES})
  endif()
  mirla_warnings(${name})
endfunction()

# Every test process runs in folders of its own (a private HOME and runtime
# folder, made before anything else of the process runs) under a fixed locale:
# see tests/environment. An object library, so that its start-up code is
# linked although nothing calls it.
add_library(mirla_test_environment OBJECT ${PROJECT_SOURCE_DIR}/tests/environment/privateenvironment.cpp)
mirla_warnings(mirla_test_environment)

# A GoogleTest executable; its tests are listed when CTest runs, not at build
# time. Windows run offscreen; MIRLA_BIN_DIR tells a test where the programs and
# libraries of this build are. PREFIX goes before every test name, so that one
# set of tests built twice (say, under two locales) keeps its names apart.
function(mirla_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT;PREFIX" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  target_link_libraries(${name} PRIVATE mirla_test_environment)
  target_compile_definitions(${name} PRIVATE
    MIRLA_BIN_DIR="${MIRLA_BIN_DIR}"
    MIRLA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MIRLA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  mirla_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Listing the tests runs the program outside the tests' environment:
  # scripts/test.sh exports QT_QPA_PLATFORM=offscreen for that.
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The discovered tests' properties are flattened into one list, which
  # keeps only the first item of a list-valued one: the environment is set
  # by a file of its own, read after the discovered tests are added.
  set(env "QT_QPA_PLATFORM=offscreen;MIRLA_BIN_DIR=${MIRLA_BIN_DIR}")
  list(APPEND env ${T_ENV})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput. With MIRLA_FUZZ (clang) it is a
# libFuzzer program; otherwise a standalone driver replays its corpus and a
# fixed number of pseudo-random mutations as an ordinary test.
set_property(GLOBAL PROPERTY MIRLA_FUZZERS "")
function(mirla_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(MIRLA_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/standalone_driver.cpp)
    mirla_warnings(${name})
    if(F_CORPUS)
      add_test(NAME fuzz.${name} COMMAND ${name} --runs 3000 ${F_CORPUS})
    else()
      add_test(NAME fuzz.${name} COMMAND ${name} --runs 3000)
    endif()
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
  endif()
  set_property(GLOBAL APPEND PROPERTY MIRLA_FUZZERS ${name})
  if(F_CORPUS)
    set_property(GLOBAL PROPERTY MIRLA_FUZZ_CORPUS_${name} ${F_CORPUS})
  endif()
endfunction()

# In the fuzz build, every target is instrumented, and "fuzzers" builds just the
# fuzz programs; fuzzers.txt lists them with their seed corpus for the runner.
if(MIRLA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
function(mirla_finish_fuzzers)
  get_property(fuzzers GLOBAL PROPERTY MIRLA_FUZZERS)
  set(listing "")
  foreach(f IN LISTS fuzzers)
    get_property(corpus GLOBAL PROPERTY MIRLA_FUZZ_CORPUS_${f})
    string(APPEND listing "${CMAKE_BINARY_DIR}/fuzz/${f} ${corpus}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${listing}")
  if(fuzzers)
    add_custom_target(fuzzers DEPENDS ${fuzzers})
  else()
    add_custom_target(fuzzers)
  endif()
endfunction()

# A benchmark program (Google Benchmark or a small timing program of its own).
# Benchmarks are built with everything else but never run as tests.
function(mirla_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT MIRLA_BENCH OR MIRLA_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  mirla_warnings(${name})
endfunction()
