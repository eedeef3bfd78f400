# The release for Windows users, made from this build and tested: its files
# as bytes, a second build elsewhere, one with another version, and the zip
# and the installer under Wine in the Windows build's test world.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(dist_dir ${PROJECT_BINARY_DIR}/dist)

add_test(NAME dist.make
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make_dist.sh ${PROJECT_BINARY_DIR} ${dist_dir})
set_tests_properties(dist.make PROPERTIES FIXTURES_SETUP dist)

add_test(NAME dist.reproducible
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/dist/rebuild_elsewhere.sh
          ${PROJECT_SOURCE_DIR} ${dist_dir} ${CMAKE_BUILD_TYPE})
# The builds elsewhere run one at a time, each with one job, beside the Wine
# tests.
set_tests_properties(dist.reproducible PROPERTIES FIXTURES_REQUIRED dist TIMEOUT 600
  RESOURCE_LOCK build_elsewhere)

set(dist_test_env
  "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e"
  "PENDRILLO_DIST_DIR=${dist_dir}"
  "PENDRILLO_GENERATED_DIR=${generated}"
  "PENDRILLO_EXE_DIR=${windows_build}"
  "PENDRILLO_WINE_STATE=${windows_build}/wine-env")
add_test(NAME dist.test_release_files
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_release_files
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/dist)
set_tests_properties(dist.test_release_files PROPERTIES
  FIXTURES_REQUIRED dist ENVIRONMENT "${dist_test_env}")

add_test(NAME dist.test_version
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_version
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/dist)
set_tests_properties(dist.test_version PROPERTIES
  FIXTURES_REQUIRED dist TIMEOUT 600 RESOURCE_LOCK build_elsewhere
  ENVIRONMENT "${dist_test_env};PENDRILLO_BUILD_TYPE=${CMAKE_BUILD_TYPE}")

# Under Wine, on the desktop the end-to-end tests share.
foreach(module test_release_zip test_installer)
  add_test(NAME dist.${module}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/dist)
  set_tests_properties(dist.${module} PROPERTIES
    FIXTURES_REQUIRED "dist;wine"
    RESOURCE_LOCK wine_desktop
    ENVIRONMENT "${dist_test_env}")
endforeach()
