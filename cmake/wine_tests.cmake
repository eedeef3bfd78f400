# Tests that run under Wine, each in a world of its own (wineworld/runner.py):
# its own display, sound server and prefix, copied from the build's template,
# so that they run side by side. The world's folder, with the test's traces
# and the world's logs, is build/worlds/NAME, kept until the test next runs.
#
#   add_wine_test(NAME TEST [NAMES...] [KIND win64] [DESKTOP SIZE] [SCRIPT]
#                 [CONFIGURATIONS ...])
#
# TEST is a test module (its dotted path from the checkout's root, run by
# unittest, only the classes or Class.methods NAMES when given), with SCRIPT
# a module run as a script with the arguments NAMES, or a Windows program
# (run with the arguments NAMES, as its 64-bit twin under 64-bit Wine). KIND forces the
# kind of Wine; else the host's is chosen as the test starts. DESKTOP runs
# the world's programs in Wine's desktop of that size, with its task bar.
# The fixture `wine` makes the templates of the host's kind first (and with
# KIND win64 the fixture `win64` the 64-bit ones too) and, after the tests,
# ends whatever a test that CTest's time-out killed left of its world.
include(${CMAKE_CURRENT_LIST_DIR}/test_costs.cmake)
function(add_wine_test name test)
  cmake_parse_arguments(PARSE_ARGV 2 wine "SCRIPT" "KIND;DESKTOP" "CONFIGURATIONS")
  set(options)
  set(fixtures wine)
  if(wine_KIND)
    list(APPEND options --kind ${wine_KIND})
    list(APPEND fixtures ${wine_KIND})
  endif()
  if(wine_DESKTOP)
    list(APPEND options --desktop ${wine_DESKTOP})
  endif()
  if(wine_SCRIPT)
    list(APPEND options --script)
  endif()
  set(configurations)
  if(wine_CONFIGURATIONS)
    set(configurations CONFIGURATIONS ${wine_CONFIGURATIONS})
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m wineworld test --build ${PENDRILLO_NATIVE_BUILD_DIR}
            ${options} --world ${PENDRILLO_NATIVE_BUILD_DIR}/worlds/${name}
            ${test} ${wine_UNPARSED_ARGUMENTS}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    ${configurations})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  set_measured_cost(${name})
endfunction()
