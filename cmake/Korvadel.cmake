# Helpers every folder uses, so that each library and test executable is declared the same way.

# The precompiled headers hold only what nearly every file includes anyway, so that they save
# time without hiding a missing include: each file still names every header it uses (a header
# check below compiles each header on its own). Test programs add GoogleTest, which every test
# file includes.
set(KV_PCH_QT <QtCore/QByteArray> <QtCore/QList> <QtCore/QString> <QtCore/QStringList>)
set(KV_PCH_TEST ${KV_PCH_QT} <gtest/gtest.h>)

# Test programs are built as a few large sources each (unity builds), since most of a test file's
# compile time goes to the headers it shares with its neighbours. Everything a test file declares
# therefore lives in a namespace named after the file (its helpers, fixtures and using-directives
# alike), so that two files compiled in one unit never meet; only operators that must be found
# beside a type outside the tests stay at global scope.
# Test code is compiled for a quick build rather than for speed (the code under test keeps the
# build type's optimisation), and with line tables only: they are all a failing test's backtrace
# needs, and full debug information of test code costs more to make and link than any other part
# of the build. It stays lightly optimised: unoptimised test code compiles in a third less time,
# but the tests that time their own loops then miss their limits, and the code under test calls
# the test objects' unoptimised copies of shared inline functions. A Debug build keeps its own
# settings. Whatever reuses the tests' precompiled headers is compiled with the same options,
# since the compiler takes a precompiled header only from a compile like its own.
# g++ warns when a class outside an anonymous namespace builds on one inside it, but only where
# it is not in the main file; in a unity build no test file is, so the warning says nothing there.
set(KV_TEST_COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O1;-g1>" "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
# Sixteen test files a unit: a unit of sixteen costs about a sixth less than two of eight, the
# headers they share being read once.
set(KV_TEST_UNITY_BATCH 16 CACHE STRING "Test sources compiled together in one unit (0: no unity build)")

# The libraries are unity builds too: most of their files are small and spend more time in the Qt
# headers than in their own code. File-local helpers (anonymous namespaces, statics) therefore
# carry names of their own within a library; a file that cannot share a unit with its neighbours
# says so with SKIP_UNITY_BUILD_INCLUSION.
set(KV_LIB_UNITY_BATCH 8 CACHE STRING "Library sources compiled together in one unit (0: no unity build)")
# In the default build (RelWithDebInfo, no sanitizer) the libraries keep line tables only: enough
# for a backtrace and a profile, while full debug information is the larger part of what -g costs
# to make and link. Debug and sanitizer builds keep all of it. Whatever reuses the libraries'
# precompiled headers is compiled with the same options. As in the tests, g++'s warning about
# classes that build on anonymous-namespace types says nothing in a unity build.
set(KV_LIB_COMPILE_OPTIONS "$<$<AND:$<CONFIG:RelWithDebInfo>,$<NOT:$<BOOL:${KV_ASAN}>>>:-g1>"
  "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
# The windows (the libraries built on Qt Widgets, and their precompiled header) are mostly glue
# between widgets and the libraries below them: in the default build they are optimised lightly,
# which takes a quarter off their compile time, the largest of any library, and costs nothing a
# user would see. The libraries that compute keep the build type's optimisation.
set(KV_UI_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-O1>")

# kv_add_library(<name> SOURCES ... [DEPS ...] [QT Core|Gui|Widgets])
# Declares the static library kv_<name>. Its include root is src/, so code includes
# "platform/runtime/Foo.h" etc. QT chooses which precompiled header set it reuses.
function(kv_add_library name)
  cmake_parse_arguments(A "" "QT" "SOURCES;DEPS" ${ARGN})
  set(target kv_${name})
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${KV_LIB_COMPILE_OPTIONS})
  if(KV_LIB_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_LIB_UNITY_BATCH})
  endif()
  if(NOT A_QT)
    set(A_QT Core)
  endif()
  if(A_QT STREQUAL "Widgets")
    target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
    target_compile_options(${target} PRIVATE ${KV_UI_COMPILE_OPTIONS})
    kv_reuse_pch(${target} widgets)
  elseif(A_QT STREQUAL "Gui")
    target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui)
    kv_reuse_pch(${target} gui)
  else()
    target_link_libraries(${target} PUBLIC Qt6::Core)
    kv_reuse_pch(${target} core)
  endif()
  if(A_DEPS)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  endif()
endfunction()

# One tiny library per Qt level (and per level of the tests) owns each precompiled header; the
# rest reuse it.
function(kv_pch_owner level)
  set(owner kv_pch_${level})
  if(TARGET ${owner})
    return()
  endif()
  add_library(${owner} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_stub.cpp)
  if(level MATCHES "widgets")
    target_link_libraries(${owner} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
  elseif(level MATCHES "gui")
    target_link_libraries(${owner} PUBLIC Qt6::Core Qt6::Gui)
  else()
    target_link_libraries(${owner} PUBLIC Qt6::Core)
  endif()
  if(level MATCHES "^test")
    target_link_libraries(${owner} PUBLIC GTest::gtest GTest::gmock)
    target_compile_options(${owner} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${owner} PRIVATE ${KV_PCH_TEST})
  else()
    target_compile_options(${owner} PRIVATE ${KV_LIB_COMPILE_OPTIONS})
    if(level STREQUAL "widgets")
      target_compile_options(${owner} PRIVATE ${KV_UI_COMPILE_OPTIONS})
    endif()
    target_precompile_headers(${owner} PRIVATE ${KV_PCH_QT})
  endif()
endfunction()

function(kv_reuse_pch target level)
  kv_pch_owner(${level})
  target_precompile_headers(${target} REUSE_FROM kv_pch_${level})
endfunction()

# kv_add_header_check(): one object library that checks every header under src/ and tests/ on
# its own, without the build's precompiled headers, so that a header missing an include of its own fails the
# build. Each header gets a generated one-line source (two includes of it, which also checks its
# include guard); they are checked in parallel with the rest of the build. Only whether they
# compile counts, so the compiler only parses them (-fsyntax-only, through a launcher that leaves
# an empty object behind) and makes neither code nor debug information.
find_program(KV_CLANGXX NAMES clang++)
function(kv_add_header_check)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
  # Fixtures are inputs of tests, some of them faulty on purpose.
  list(FILTER headers EXCLUDE REGEX "^tests/fixtures/")
  set(sources)
  foreach(h IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${h}" id)
    set(src ${PROJECT_BINARY_DIR}/header_check/${id}.cpp)
    file(CONFIGURE OUTPUT ${src}
      CONTENT "#include \"${PROJECT_SOURCE_DIR}/${h}\"\n#include \"${PROJECT_SOURCE_DIR}/${h}\"\n")
    list(APPEND sources ${src})
  endforeach()
  add_library(kv_header_check OBJECT ${sources})
  # ccache keeps the outcome of a check that passed, so an unchanged header is not parsed again.
  # Where the build compiles with g++, clang parses instead (in about three quarters of the time),
  # through cmake/header_check_parser.cpp, which loads the Qt and standard headers a header includes
  # from precompiled headers (in about half the time again). ccache tells that parser apart by
  # what it says of its version, which is the same in every build folder, and takes what a check
  # read from its dependency file rather than preprocessing it a second time.
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh)
  if(KV_CLANGXX AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(parser_source ${PROJECT_SOURCE_DIR}/cmake/header_check_parser.cpp)
    file(SHA1 ${parser_source} parser_digest)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${parser_source})
    add_executable(kv_header_check_parser ${parser_source})
    target_compile_definitions(kv_header_check_parser PRIVATE KV_HEADER_CHECK_DIGEST="${parser_digest}")
    # Named as a clang++ so that ccache treats its options as clang's.
    set_target_properties(kv_header_check_parser PROPERTIES AUTOMOC OFF UNITY_BUILD OFF
      OUTPUT_NAME clang++-header-check RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/header_check)
    list(APPEND launcher --parser=${PROJECT_BINARY_DIR}/header_check/clang++-header-check
      --replace=${CMAKE_CXX_COMPILER} --env=KV_HEADER_CHECK_CLANG=${KV_CLANGXX}
      "--env=CCACHE_COMPILERCHECK=%compiler% --version" --env=CCACHE_DEPEND=1)
  endif()
  # The test library's build-folder path is pinned to the checkout as for test programs (see
  # kv_add_test), so that another build folder finds the checks in the compiler cache.
  set_target_properties(kv_header_check PROPERTIES AUTOMOC OFF DISABLE_PRECOMPILE_HEADERS ON
    CXX_COMPILER_LAUNCHER "${launcher};${CMAKE_CXX_COMPILER_LAUNCHER}"
    QT_TESTCASE_BUILDDIR "${PROJECT_SOURCE_DIR}")
  target_include_directories(kv_header_check PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(kv_header_check PRIVATE ${ARGN})
  if(TARGET kv_header_check_parser)
    add_dependencies(kv_header_check kv_header_check_parser)
    # The parser must fail a header missing an include even where a precompiled header holds what
    # is missing.
    add_test(NAME header_check_parser
      COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/test_header_check.py
        $<TARGET_FILE:kv_header_check_parser> ${KV_CLANGXX}
        ${PROJECT_SOURCE_DIR}/tests/fixtures/header_check -std=c++20 -fPIC
        "-isystem;$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,;-isystem;>"
      COMMAND_EXPAND_LISTS)
  endif()
endfunction()

# kv_add_test(<name> SOURCES ... DEPS ... [GUI])
# Declares the GoogleTest executable test_<name> and registers each of its tests with ctest.
# GUI tests get a QApplication from the shared main and run on the offscreen platform.
function(kv_add_test name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;DEPS" ${ARGN})
  set(target test_${name})
  add_executable(${target} ${A_SOURCES})
  if(KV_TEST_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH})
  endif()
  target_compile_options(${target} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
  # Qt's test library defines the build folder's path in every compile (for a data-finding macro
  # no test uses), which would make each new build folder compile every test afresh instead of
  # taking it from the compiler cache. Pinned to the checkout, it is the same in any build folder.
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR "${PROJECT_SOURCE_DIR}")
  if(A_GUI)
    target_link_libraries(${target} PRIVATE kv_testsupport_gui ${A_DEPS})
    kv_reuse_pch(${target} test_widgets)
  else()
    target_link_libraries(${target} PRIVATE kv_testsupport ${A_DEPS})
    kv_reuse_pch(${target} test_core)
  endif()
  if(KV_ASAN)
    # Assertions bind references to fields of packed on-disk structures, which the alignment
    # check reports although x86 reads them fine; the libraries themselves stay fully checked.
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment)
  endif()
  kv_discover_test_suites(${target} "QT_QPA_PLATFORM=offscreen;KV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kv_discover_test_suites(<target> <environment>)
# ctest runs each test suite of the program (gtest's "Suite.*") as one test, named after the suite,
# in one process. A process per test case cost about as much as most cases themselves: the
# program's start and its application object were paid for every case again. The suites are
# listed when ctest starts, once per build of the program, as gtest's own discovery does.
set(KV_DISCOVER_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discover_test_suites.cmake)
function(kv_discover_test_suites target environment)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(include_file "${base}_suites_include.cmake")
  set(tests_file "${base}_suites.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(TEST_EXECUTABLE \"$<TARGET_FILE:${target}>\")\n"
    "    set(TEST_TARGET \"${target}\")\n"
    "    set(TEST_WORKING_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")\n"
    "    set(TEST_ENVIRONMENT [==[${environment}]==])\n"
    "    set(TEST_TIMEOUT 60)\n"
    "    set(SUITE_TIMEOUT ${KV_TEST_TIMEOUT})\n"
    "    set(CTEST_FILE \"${tests_file}\")\n"
    "    include(\"${KV_DISCOVER_SUITES_SCRIPT}\")\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# kv_add_bench(<name> SOURCES ... DEPS ...)
function(kv_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${A_DEPS})
  # dev.sh runs every program in one folder, whichever subfolder declared it.
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# kv_add_fuzz(<name> SOURCES ... DEPS ...)
function(kv_add_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # dev.sh finds every target in one folder, whichever subfolder declared it.
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()
