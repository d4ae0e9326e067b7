# Project-wide helpers for libraries, Slice contracts, tests and benchmarks.

# tuvak_shared_library(<name> <sources...> [EXPORTS <symbols>...])
# A shared library: hidden visibility (set globally), and static archives it
# links are kept out of its dynamic symbol table, so only what its sources
# mark TVK_EXPORT is visible to callers. With EXPORTS (names as the linker
# sees them; a trailing * matches a prefix), a version script keeps every
# other symbol local too: the instances of standard-library templates that
# the compiler gives default visibility would otherwise leave the library
# and bind to the HIS's own. Under tests, each such library's dynamic symbol
# table is checked to hold the list exactly.
function(tuvak_shared_library name)
  cmake_parse_arguments(L "" "" "EXPORTS" ${ARGN})
  add_library(${name} SHARED ${L_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
  if(NOT L_EXPORTS)
    return()
  endif()
  # Kept on the target, so that a build of the same library under another
  # name (tuvak_component_of_version) exports the same list.
  set_property(TARGET ${name} PROPERTY TUVAK_EXPORTS ${L_EXPORTS})
  list(JOIN L_EXPORTS "; " globals)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{ global: ${globals}; local: *; };\n")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  if(TUVAK_TESTS)
    add_test(NAME exports_${name}
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> "-DEXPORTS=${L_EXPORTS}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# tuvak_component_of_version(<target> <version> <folder>)
# The settlement component libTuvakRx.so as it is built with another version
# text, into <folder>: the same sources, links and exports as TuvakRx, and its own
# object of the version text, which the linker takes before the engine's.
# Only the few sources of the library itself are compiled again. Its run path
# is its own folder, as in an installation.
function(tuvak_component_of_version target version folder)
  get_target_property(sources TuvakRx SOURCES)
  get_target_property(dir TuvakRx SOURCE_DIR)
  set(paths)
  foreach(source ${sources})
    if(IS_ABSOLUTE "${source}")
      list(APPEND paths "${source}")
    else()
      list(APPEND paths "${dir}/${source}")
    endif()
  endforeach()
  get_target_property(exports TuvakRx TUVAK_EXPORTS)
  tuvak_shared_library(${target} ${paths} ${PROJECT_SOURCE_DIR}/engine/component_version.cpp
    EXPORTS ${exports})
  get_target_property(libraries TuvakRx LINK_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libraries})
  target_compile_definitions(${target} PRIVATE TUVAK_COMPONENT_VERSION="${version}")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME TuvakRx LIBRARY_OUTPUT_DIRECTORY ${folder}
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# tuvak_deliverable(<targets...>): part of an installation, laid into the one
# component folder by `cmake --install <build> --prefix <folder>`, straight
# into <folder> with the run path $ORIGIN (cmake/InstallIntoPrefix.cmake).
function(tuvak_deliverable)
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      set(kind ${type})
    elseif(type STREQUAL "MODULE_LIBRARY")
      set(kind MODULE)
    else()
      message(FATAL_ERROR "tuvak_deliverable: ${target} is a ${type}, not a program or a shared library")
    endif()
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/InstallIntoPrefix.cmake\")
tuvak_install_into_prefix(${kind} \"$<TARGET_FILE:${target}>\" \"${CMAKE_STRIP}\")")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TUVAK_DELIVERABLES ${ARGN})
endfunction()

# tuvak_deliverable_files(<files...>): data files of an installation (the
# print layouts), laid beside the deliverables.
function(tuvak_deliverable_files)
  foreach(file ${ARGN})
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/InstallIntoPrefix.cmake\")
tuvak_install_into_prefix(FILE \"${file}\" \"\")")
  endforeach()
endfunction()

# tuvak_component_libraries_header(<file>): a header naming the file of each
# shared library among the deliverables (kComponentLibraries), the one list
# of the component's own libraries. Call it once every deliverable is known.
function(tuvak_component_libraries_header file)
  get_property(deliverables GLOBAL PROPERTY TUVAK_DELIVERABLES)
  set(names)
  foreach(target ${deliverables})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      string(APPEND names "    \"$<TARGET_FILE_NAME:${target}>\",\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "#pragma once
// The component's own libraries as this build installs them, by file name
// (generated from the build's deliverables).
inline constexpr const char* kComponentLibraries[] = {
${names}};
")
endfunction()

# tuvak_standin(<targets...>): a stand-in under a production name (a maker's
# kit, a piece still to be built): built into the stand-ins' folder, never
# into bin/ nor an installation.
function(tuvak_standin)
  set_target_properties(${ARGN} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TUVAK_STANDIN_DIR} RUNTIME_OUTPUT_DIRECTORY ${TUVAK_STANDIN_DIR})
  set_property(GLOBAL APPEND PROPERTY TUVAK_STANDINS ${ARGN})
endfunction()

# tuvak_slice(<target> <slice files...> [INCLUDE_DIRS dirs...])
# Compiles Slice contracts with slice2cpp (C++98 mapping, --underscore for
# names like card_no) into the target. Generated headers go to
# <binary dir>/slice/<target>/, which becomes a PUBLIC include directory.
function(tuvak_slice target)
  cmake_parse_arguments(S "" "" "INCLUDE_DIRS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/slice/${target})
  file(MAKE_DIRECTORY ${out})
  set(incs -I${Ice_SLICE_DIR})
  foreach(d ${S_INCLUDE_DIRS})
    list(APPEND incs -I${d})
  endforeach()
  set(generated)
  foreach(ice ${S_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${ice} ABSOLUTE)
    get_filename_component(dir ${abs} DIRECTORY)
    get_filename_component(base ${ice} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${base}.cpp ${out}/${base}.h
      COMMAND ${Ice_SLICE2CPP} --underscore -I${dir} ${incs} --output-dir ${out} ${abs}
      DEPENDS ${abs}
      COMMENT "slice2cpp ${ice}")
    list(APPEND generated ${out}/${base}.cpp)
  endforeach()
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC Ice::Ice)
  # Generated code is not ours to keep warning-free.
  set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()

# Every test program has a Windows root and a registry store of its own, in a
# temporary folder (platform/testing/test_world.cpp): GoogleTest's main brings
# it along, so the programs that link that main directly have it as well. The
# folder is held by the platform's folder lock while the program runs. The
# source is compiled once (tuvak_test_world, platform/CMakeLists.txt); its
# object, not an archive's member that nothing calls, goes into every program.
if(TUVAK_TESTS AND TARGET GTest::gtest_main)
  set_property(TARGET GTest::gtest_main APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    tuvak_test_world $<TARGET_OBJECTS:tuvak_test_world> tuvak_platform)
endif()

# tuvak_test_program(<target>): what every GoogleTest program shares beside
# its main. GoogleTest's header and the standard headers most test sources
# include take a large part of each test source's compile; they are
# precompiled once (tuvak_test_headers) and every test program uses that one
# header. GCC takes a precompiled header only where the options and the
# macros it was made with are the same: every test program compiles with
# -pthread (which defines _REENTRANT, as the GTK and Pango flags of some of
# them do), and the header's own target defines none of the project's
# macros, so that each program may define its own.
# In a debug build a test program's own sources are compiled with -Og: under
# the sanitizers, -O1's work on the tests' long bodies was most of the
# build's time. The code under test, the stand-ins and the kits keep the
# build's level.
function(tuvak_test_program target)
  target_compile_options(${target} PRIVATE -pthread $<$<CONFIG:Debug>:-Og>)
  if(NOT target STREQUAL "tuvak_test_headers")
    target_precompile_headers(${target} REUSE_FROM tuvak_test_headers)
  endif()
endfunction()

if(TUVAK_TESTS AND TARGET GTest::gtest)
  # A program, as the test programs are (a header precompiled for a library,
  # position-independent code, is not taken for a program's).
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tuvak_test_headers.cpp CONTENT "int main() { return 0; }\n")
  add_executable(tuvak_test_headers EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tuvak_test_headers.cpp)
  target_link_libraries(tuvak_test_headers PRIVATE GTest::gtest)
  target_precompile_headers(tuvak_test_headers PRIVATE
    <gtest/gtest.h> <chrono> <filesystem> <fstream> <string> <thread> <vector>)
  tuvak_test_program(tuvak_test_headers)
endif()

# Under CTest the machine's default root and store (/var/lib/tuvak,
# /etc/tuvak/registry.json) stand, for every program of tuvak_test, in a
# folder of the build: a program that ran without a world of its own would
# write there. The folder is laid empty before the tests and checked after
# all of them (a CTest fixture, so also with -j and -R); anything in it fails
# the run with the program's name.
set(TUVAK_MACHINE_DEFAULTS ${CMAKE_BINARY_DIR}/machine-defaults)
function(tuvak_machine_defaults_fixture)
  get_property(laid GLOBAL PROPERTY TUVAK_MACHINE_DEFAULTS_FIXTURE)
  if(laid)
    return()
  endif()
  set_property(GLOBAL PROPERTY TUVAK_MACHINE_DEFAULTS_FIXTURE ON)
  set(script ${PROJECT_SOURCE_DIR}/cmake/MachineDefaults.cmake)
  add_test(NAME machine_defaults_laid
    COMMAND ${CMAKE_COMMAND} -D FOLDER=${TUVAK_MACHINE_DEFAULTS} -D ACTION=lay -P ${script})
  add_test(NAME machine_defaults_untouched
    COMMAND ${CMAKE_COMMAND} -D FOLDER=${TUVAK_MACHINE_DEFAULTS} -D ACTION=check -P ${script})
  set_tests_properties(machine_defaults_laid PROPERTIES FIXTURES_SETUP tuvak_machine_defaults)
  set_tests_properties(machine_defaults_untouched PROPERTIES FIXTURES_CLEANUP tuvak_machine_defaults)
endfunction()

# The skip rule of a test that runs a GoogleTest program with more than one
# test in it (gtest_discover_tests gives each of its own tests a rule of its
# own). Such a program whose tests all skipped (GTEST_SKIP: pcscd not there)
# ends with 0 as a passed one does; CTest reports it as skipped by its
# summary instead: no test passed, some skipped, and nothing after their
# list, where failed tests or a sanitizer's report would stand. A program
# that ran some of its tests and skipped others is passed.
set(TUVAK_GTEST_SKIPPED
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

# tuvak_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK r])
# A GoogleTest program beside the code it tests; each test is its own CTest
# entry.
function(tuvak_test name)
  if(NOT TUVAK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  tuvak_test_program(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Where the sources (fixtures), the built programs and libraries and the
  # stand-ins are.
  target_compile_definitions(${name} PRIVATE
    TUVAK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TUVAK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TUVAK_STANDIN_DIR="${TUVAK_STANDIN_DIR}")
  # What only a sanitised build can show (a use after free caught in a
  # program the test starts) is checked only in one.
  if(TUVAK_SANITIZE)
    target_compile_definitions(${name} PRIVATE TUVAK_SANITIZE=1)
  endif()
  # A test runs the same under CTest as by hand: the program makes its own
  # world before any test code runs.
  tuvak_machine_defaults_fixture()
  set(props TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED tuvak_machine_defaults)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Tests that share one machine-wide service (e.g. pcscd) run one at a time.
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS PROPERTIES ${props})
  # The machine's defaults of this program's tests (a list value, which the
  # discovery's PROPERTIES cannot carry): set on the discovered tests.
  set(defaults ${TUVAK_MACHINE_DEFAULTS}/${name})
  set(environment ${CMAKE_CURRENT_BINARY_DIR}/${name}_machine_defaults.cmake)
  file(WRITE ${environment} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT "
    "\"TUVAK_ROOT=${defaults}/root;TUVAK_REGISTRY=${defaults}/registry.json\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment})
endfunction()

# tuvak_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark program
# (built with the rest, run by scripts/bench).
function(tuvak_benchmark name)
  if(NOT TUVAK_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY TUVAK_BENCHMARK_TARGETS ${name})
endfunction()
