# The Windows side: the program itself, and the tests that run under Wine.
enable_language(RC)
set(PENDRILLO_GENERATED_DIR "" CACHE PATH "where the native build left trellum.wav, clock.ico and version.h")
set(PENDRILLO_NATIVE_BUILD_DIR "" CACHE PATH "the native build, whose Wine worlds run the tests")

add_library(win32_platform OBJECT platform/win32.cpp)
target_include_directories(win32_platform PUBLIC ${PROJECT_SOURCE_DIR})

# Linked statically and stripped: the program runs on a plain Windows with
# nothing beside it but its sound file.
set(static_link -static -static-libgcc -static-libstdc++)

add_executable(trellum WIN32 trellum.cpp resources/trellum.rc)
target_compile_options(trellum PRIVATE -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
target_include_directories(trellum PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(trellum PRIVATE chime_clock win32_platform user32 gdi32 winmm)
# --kill-at exports the About box procedure by its plain name. Without a
# link time stamp in its headers, one commit always gives the same bytes.
# Nothing refers to the load configuration (trellum.cpp): the loader finds
# it through the header, which tools/load_config.py points at it from the
# link's map. (A C name gets one more underscore on 32-bit Windows.)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(load_config_symbol __load_config_used)
else()
  set(load_config_symbol _load_config_used)
endif()
set(trellum_map ${CMAKE_CURRENT_BINARY_DIR}/trellum.map)
target_link_options(trellum PRIVATE ${static_link} -s -Wl,--kill-at -Wl,--gc-sections
  -Wl,--no-insert-timestamp -Wl,--require-defined=${load_config_symbol} -Wl,-Map=${trellum_map})
set_source_files_properties(resources/trellum.rc PROPERTIES
  OBJECT_DEPENDS "${PENDRILLO_GENERATED_DIR}/clock.ico")
target_include_directories(trellum PRIVATE ${PENDRILLO_GENERATED_DIR})
# The program plays the sound that lies beside it, by its full name.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET trellum POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/load_config.py
          $<TARGET_FILE:trellum> ${trellum_map}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PENDRILLO_GENERATED_DIR}/trellum.wav
          $<TARGET_FILE_DIR:trellum>/trellum.wav)

# The tests that run under Wine, each in a world of its own.
add_subdirectory(tools/probe)
# GoogleTest from Debian's sources, built for Windows.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -Wno-error)
endforeach()
add_subdirectory(tests/sim)
add_subdirectory(tests/unit)
add_subdirectory(tests/platform)
add_subdirectory(tests/e2e)

# The bare reference program the real one is measured against, and the same
# with the multimedia library linked.
add_executable(bench_floor WIN32 bench/floor.cpp)
add_executable(bench_floor_winmm WIN32 bench/floor.cpp)
target_compile_definitions(bench_floor_winmm PRIVATE FLOOR_WITH_WINMM)
target_link_libraries(bench_floor_winmm PRIVATE winmm)
foreach(target bench_floor bench_floor_winmm)
  target_compile_options(${target} PRIVATE -Os)
  target_link_libraries(${target} PRIVATE user32)
  target_link_options(${target} PRIVATE ${static_link} -s)
endforeach()
