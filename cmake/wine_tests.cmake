# Tests of the Windows build, run under Wine in a private world that a CTest
# fixture sets up and tears down.
set(wine_state ${PROJECT_BINARY_DIR}/wine-env)
set(wine_env ${PROJECT_SOURCE_DIR}/tests/wine/wine_env.sh)
set(wine_run ${PROJECT_SOURCE_DIR}/tests/wine/run.sh ${wine_state})
# CTest runs the test programs below through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})

add_test(NAME wine.setup COMMAND ${wine_env} start ${wine_state})
add_test(NAME wine.cleanup COMMAND ${wine_env} stop ${wine_state})
set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine)

# The world itself, started and stopped in a folder with spaces in its name.
# Its Wine takes its turn with the timing tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME wine.world COMMAND ${Python3_EXECUTABLE} -m unittest -v test_world
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/wine)
set_tests_properties(wine.world PROPERTIES RESOURCE_LOCK wine_desktop
  ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e")

# GoogleTest from Debian's sources, built for Windows.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -Wno-error)
endforeach()


# The chime clock's simulation tests again, built by the Windows compiler.
add_library(clock_sim STATIC tests/sim/simulation.cpp tests/sim/fake_platform.cpp)
target_link_libraries(clock_sim PUBLIC chime_clock)
add_executable(clock_tests_windows
  tests/unit/clock_tick_test.cpp
  tests/unit/clock_entry_test.cpp
  tests/unit/chime_sequencer_test.cpp
  tests/unit/long_run_test.cpp)
target_link_libraries(clock_tests_windows PRIVATE clock_sim gtest_main)
target_link_options(clock_tests_windows PRIVATE ${static_link})
add_test(NAME windows.clock_tests COMMAND clock_tests_windows)
# Seconds of simulation under Wine: kept apart from the timing tests that
# share the desktop, so that it takes no CPU from them.
set_tests_properties(windows.clock_tests PROPERTIES FIXTURES_REQUIRED wine
  RESOURCE_LOCK wine_desktop)

# The platform operations against the real API.
add_executable(platform_tests tests/platform/win32_platform_test.cpp)
target_link_libraries(platform_tests PRIVATE win32_platform gtest_main user32 winmm)
target_link_options(platform_tests PRIVATE ${static_link})
add_test(NAME windows.platform_tests COMMAND platform_tests)
# An offset of 17 min 30 s tells local time from universal time.
set_tests_properties(windows.platform_tests PROPERTIES FIXTURES_REQUIRED wine
  RESOURCE_LOCK wine_desktop
  ENVIRONMENT "TZ=PDR-0:17:30")

# The end-to-end level: the real program, looked at from outside.
add_executable(winprobe tests/e2e/winprobe.cpp)
target_include_directories(winprobe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(winprobe PRIVATE user32 winmm ntdll)
target_link_options(winprobe PRIVATE ${static_link})

# Written in Python, the harness runs trellum.exe and winprobe.exe under Wine.
# The tests share one desktop, so they take turns.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(module test_program test_sound test_about test_reliability)
  add_test(NAME e2e.${module}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.${module} PROPERTIES
    FIXTURES_REQUIRED wine
    RESOURCE_LOCK wine_desktop
    ENVIRONMENT "PENDRILLO_WINE_STATE=${wine_state};PENDRILLO_EXE_DIR=$<TARGET_FILE_DIR:trellum>")
endforeach()
