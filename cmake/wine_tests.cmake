# Windows test programs, each run under Wine in a world of its own
# (wineworld/runner.py), as its 64-bit twin under 64-bit Wine: its own
# display, sound server and prefix, copied from the build's template, so
# that they run side by side. The world's folder, with the world's logs,
# is build/worlds/NAME, kept until the test next runs. (The Python tests
# register themselves: wineworld/registry.py.)
#
#   add_wine_test(NAME PROGRAM [ARGS...])
#
# The fixture `wine` makes the templates first and, after the tests, ends
# whatever a test that CTest's time-out killed left of its world.

# A test that states no seconds of its own is taken for a long one, so that
# CTest starts it among the first on a fresh clone, which has no times of
# its own yet: not after the rest. The Python tests' registry takes it too.
set(untimed_test_seconds 60)

function(add_wine_test name program)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m wineworld test --build ${PENDRILLO_NATIVE_BUILD_DIR}
            --world ${PENDRILLO_NATIVE_BUILD_DIR}/worlds/${name} ${program} ${ARGN}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine COST ${untimed_test_seconds})
endfunction()
