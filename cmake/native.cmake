# The host side: simulation tests, benchmark, generators, and the Windows
# build as an external project.
include(ExternalProject)
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

add_library(clock_sim STATIC tests/sim/simulation.cpp tests/sim/fake_platform.cpp)
target_link_libraries(clock_sim PUBLIC chime_clock)

add_executable(clock_tests
  tests/unit/clock_tick_test.cpp
  tests/unit/clock_entry_test.cpp
  tests/unit/chime_sequencer_test.cpp
  tests/unit/long_run_test.cpp)
target_link_libraries(clock_tests PRIVATE clock_sim GTest::gtest_main)
gtest_discover_tests(clock_tests TEST_PREFIX "native.")

add_executable(clock_bench bench/clock_bench.cpp)
target_link_libraries(clock_bench PRIVATE clock_sim benchmark::benchmark)
target_link_options(clock_bench PRIVATE -Wl,--wrap=malloc)

# The chime's sound and the program's icon, made from sources in the tree.
set(generated ${PROJECT_BINARY_DIR}/generated)
add_executable(make_wav tools/make_wav.cpp)
add_executable(make_icon tools/make_icon.cpp)
add_custom_command(OUTPUT ${generated}/trellum.wav
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
  COMMAND make_wav ${generated}/trellum.wav
  DEPENDS make_wav VERBATIM)
add_custom_command(OUTPUT ${generated}/clock.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
  COMMAND make_icon ${generated}/clock.ico
  DEPENDS make_icon VERBATIM)
add_custom_target(generated_files ALL DEPENDS ${generated}/trellum.wav ${generated}/clock.ico)

# The version, for the resource script's About box (the Windows build finds
# generated/ on its include path), the release script and the release's
# tests; and the users' README, which names it.
file(CONFIGURE OUTPUT ${generated}/version.h
  CONTENT "#define PENDRILLO_VERSION \"@PROJECT_VERSION@\"\n" @ONLY)
set(readme_title "Pendrillo ${PROJECT_VERSION}")
string(REGEX REPLACE "." "=" readme_title_rule "${readme_title}")
configure_file(packaging/README.txt.in ${generated}/README.txt @ONLY)

set(windows_build ${PROJECT_BINARY_DIR}/windows)
ExternalProject_Add(windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DPENDRILLO_GENERATED_DIR=${generated}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  DEPENDS generated_files)

# The Windows build's tests run from here too.
file(WRITE ${PROJECT_BINARY_DIR}/windows_tests.cmake "subdirs(\"${windows_build}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/windows_tests.cmake)

# The built program's own bytes: headers, exports and resources.
add_executable(exe_bytes_test tests/resources/exe_bytes_test.cpp)
target_link_libraries(exe_bytes_test PRIVATE GTest::gtest)
target_include_directories(exe_bytes_test PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME bytes.trellum_exe COMMAND exe_bytes_test ${windows_build}/trellum.exe)

# `make run` as a person meets it: on a pseudo-terminal, ended with Ctrl-C.
# It runs in the Windows tests' world and shares their desktop, so it takes
# its turn with them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME terminal.make_run
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_make_run
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/terminal)
set(terminal_env "PENDRILLO_WINE_STATE=${windows_build}/wine-env;PENDRILLO_EXE_DIR=${windows_build};PENDRILLO_BUILD_DIR=${PROJECT_BINARY_DIR}")
set_tests_properties(terminal.make_run PROPERTIES
  FIXTURES_REQUIRED wine
  RESOURCE_LOCK wine_desktop
  ENVIRONMENT "${terminal_env}")
# Its stress run, Ctrl-C twice round after round, runs only when asked for
# (`ctest -C stress`, as `make stress-run` and `make reliability` do).
add_test(NAME terminal.make_run_stress
  COMMAND ${Python3_EXECUTABLE} stress_make_run.py
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/terminal
  CONFIGURATIONS stress)
set_tests_properties(terminal.make_run_stress PROPERTIES
  FIXTURES_REQUIRED wine
  RESOURCE_LOCK wine_desktop
  TIMEOUT 3600
  ENVIRONMENT "${terminal_env}")

# The release for Windows users and its tests.
include(cmake/dist.cmake)
