# The Windows side: the program itself, and the tests that run under Wine.
enable_language(RC)
set(PENDRILLO_GENERATED_DIR "" CACHE PATH "where the native build left trellum.wav, clock.ico and version.h")
set(PENDRILLO_NATIVE_BUILD_DIR "" CACHE PATH "the native build, whose Wine worlds run the tests")

add_library(win32_platform OBJECT platform/win32.cpp)
target_include_directories(win32_platform PUBLIC $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}>)

# Linked statically and stripped: the program runs on a plain Windows with
# nothing beside it but its sound file.
set(static_link -static -static-libgcc -static-libstdc++)

add_executable(trellum WIN32 trellum.cpp resources/trellum.rc)
target_compile_options(trellum PRIVATE -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
target_include_directories(trellum PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}>)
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
# windres hands its -I folders to the preprocessor through the shell, and a
# quote or a letter outside ASCII in the checkout's path breaks that line.
# So the resource script alone gets its folders relative to the folder it
# is compiled in (this build's), where they hold neither; no absolute
# folder reaches windres.
file(RELATIVE_PATH rc_source_dir ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
file(RELATIVE_PATH rc_generated_dir ${CMAKE_CURRENT_BINARY_DIR} ${PENDRILLO_GENERATED_DIR})
foreach(folder ${rc_source_dir} ${rc_generated_dir})
  if(folder MATCHES "[^-A-Za-z0-9_./ ]")
    message(FATAL_ERROR "windres cannot take the folder '${folder}' (the way from the build "
      "folder to the checkout): put the build folder inside the checkout (BUILD=build)")
  endif()
endforeach()
# CMake's scan of the script's includes knows none of those folders: the
# generated files it takes are named here, so that a new version or icon
# builds the resources again.
set_source_files_properties(resources/trellum.rc PROPERTIES
  OBJECT_DEPENDS "${PENDRILLO_GENERATED_DIR}/clock.ico;${PENDRILLO_GENERATED_DIR}/version.h"
  COMPILE_OPTIONS "-I${rc_source_dir};-I${rc_generated_dir}")
# The program plays the sound that lies beside it, by its full name. The
# load configuration's step runs as a module from the checkout's root, where
# it finds the reader of PE files beside it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET trellum POST_BUILD
  COMMAND ${Python3_EXECUTABLE} -m tools.load_config $<TARGET_FILE:trellum> ${trellum_map}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PENDRILLO_GENERATED_DIR}/trellum.wav
          $<TARGET_FILE_DIR:trellum>/trellum.wav
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)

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

# The floors the real program is measured against, all from bench/floor.cpp:
# the bare floor, one floor per piece the design requires, and the design
# floor with every piece. A floor's main window class is its target's name,
# which the benchmark finds it by. The menu bar and the icon are the
# clock's own, from its resource script.
function(add_floor name)
  add_executable(${name} WIN32 bench/floor.cpp)
  target_compile_definitions(${name} PRIVATE FLOOR_CLASS="${name}" ${ARGN})
  target_compile_options(${name} PRIVATE -Os)
  target_link_libraries(${name} PRIVATE user32)
  target_link_options(${name} PRIVATE ${static_link} -s)
  if(FLOOR_MENU IN_LIST ARGN OR FLOOR_ICON IN_LIST ARGN)
    target_sources(${name} PRIVATE resources/trellum.rc)
    # (The resource script finds its own folders; see above.)
    target_include_directories(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}>)
  endif()
  if(FLOOR_WINMM IN_LIST ARGN)
    target_link_libraries(${name} PRIVATE winmm)
  endif()
endfunction()
add_floor(bench_floor)
add_floor(bench_floor_menu FLOOR_MENU)
add_floor(bench_floor_icon FLOOR_ICON)
add_floor(bench_floor_hidden FLOOR_HIDDEN_WINDOW)
add_floor(bench_floor_timer FLOOR_DEFAULT_TIMER)
add_floor(bench_floor_winmm FLOOR_WINMM)
add_floor(bench_floor_design FLOOR_MENU FLOOR_ICON FLOOR_HIDDEN_WINDOW FLOOR_DEFAULT_TIMER FLOOR_WINMM)
