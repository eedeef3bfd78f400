# The host side: simulation tests, benchmark, generators, and the Windows
# build as an external project.
include(ExternalProject)
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# The native tests run under AddressSanitizer and UndefinedBehaviorSanitizer,
# their first finding fatal. They link a build of the chime clock and its
# simulation of their own (clock_sim_sanitized): the benchmark's build stays
# without them, for the benchmark counts allocations by wrapping malloc, which
# ASan replaces.
set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
add_subdirectory(tests/sim)
add_subdirectory(tests/unit)

# The tree's style and common faults, with Debian's tools on Debian's Python
# (scripts/lint.py): the C++ as the formatter writes it, the Python without
# pyflakes' findings.
foreach(check format python)
  add_test(NAME lint.${check} COMMAND /usr/bin/python3 -m scripts.lint check-${check}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endforeach()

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

# The release's PE32 programs, and their 64-bit twins: where no 32-bit
# code runs, the tests run the twins under 64-bit Wine. Both always build,
# so one build serves either kind of host.
set(windows_build ${PROJECT_BINARY_DIR}/windows)
set(twin_build ${PROJECT_BINARY_DIR}/windows64)
foreach(side windows windows64)
  if(side STREQUAL windows)
    set(toolchain mingw-i686.cmake)
  else()
    set(toolchain mingw-x86_64.cmake)
  endif()
  ExternalProject_Add(${side}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${side}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DPENDRILLO_GENERATED_DIR=${generated}
      -DPENDRILLO_NATIVE_BUILD_DIR=${PROJECT_BINARY_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON
    DEPENDS generated_files)
endforeach()

# The Windows build's tests run from here too. The twins' build is not
# included: the PE32 build's tests run the twins where the world is 64-bit.
file(WRITE ${PROJECT_BINARY_DIR}/windows_tests.cmake "subdirs(\"${windows_build}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/windows_tests.cmake)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PENDRILLO_NATIVE_BUILD_DIR ${PROJECT_BINARY_DIR})
# The Wine worlds' templates and their cleanup, the fixture `wine`.
add_subdirectory(wineworld)
add_subdirectory(tests/resources)
# The release for Windows users, the fixture `dist`, and a second build of it.
add_subdirectory(tests/dist)

# The Python tests register themselves: each time CTest starts, it asks the
# registry (wineworld/registry.py) for the tests the checkout's test modules
# hold, as they are then, so a new module, class or method runs with no
# list to keep. Debian's Python lists them and runs them: bench's tests draw
# with its matplotlib. Should the listing fail, a test of its name shows why.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python_tests.cmake @ONLY CONTENT [[
set(registry /usr/bin/python3 -m wineworld.registry --build [==[@PROJECT_BINARY_DIR@]==]
    --build-type [==[@CMAKE_BUILD_TYPE@]==] --untimed-seconds @untimed_test_seconds@)
execute_process(COMMAND ${registry} WORKING_DIRECTORY [==[@PROJECT_SOURCE_DIR@]==]
  OUTPUT_VARIABLE python_tests RESULT_VARIABLE listed)
if(listed EQUAL 0)
  cmake_language(EVAL CODE "${python_tests}")
else()
  add_test(wineworld.registry.listing ${registry})
  set_tests_properties(wineworld.registry.listing PROPERTIES
    WORKING_DIRECTORY [==[@PROJECT_SOURCE_DIR@]==])
endif()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/python_tests.cmake)
