# How long the longest tests took, in seconds, in one `make test` (CTest's
# own times, on a 15-core host that runs 32-bit code, 88 tests at once).
# Among the tests whose fixtures are ready CTest starts those of the highest
# COST first. It learns the times of its own runs, but a fresh clone has none
# and would start them in the order they were added: a long one added late
# would finish long after the rest. Tests not named here count as short.
set(measured_test_seconds
  wine64.template 26  wine.template 18  wine.template_user 18
  terminal.make_run.ctrl_c.first_runs 40  terminal.make_run.ctrl_c.on_a_display 25
  terminal.make_run.ctrl_c.without_a_display 20
  terminal.make_run.status_and_chime.on_a_terminal 35
  terminal.make_run.status_and_chime.through_a_pipe 35
  terminal.make_run.bad_setting 28  terminal.make_run.second_run 22
  terminal.make_run.killed_run 20  terminal.make_run.silent_display 8
  terminal.make_run.desktop 34  terminal.make_run.cut_short 31
  terminal.make_run.hang_up 16  terminal.make_run.lingering_end 13
  terminal.make_run.second_ctrl_c 11  terminal.make_run.unpreparable 8
  e2e.test_sound.Sound 51  e2e.test_sound.FullHour 30  e2e.test_sound.QuarterTo 29
  e2e.test_sound.HalfPast 27  e2e.test_sound.QuarterPast 26
  e2e.test_sound.TheFileBesideTheProgram 13
  e2e.test_sound.WithoutItsSound.missing 28  e2e.test_sound.WithoutItsSound.no_sound_file 28
  e2e.test_reliability.Reliability 47  e2e.test_about.AboutBox 19
  e2e.test_program.Closing 19  e2e.test_program.SingleInstance 15
  e2e.test_taskbar 10  e2e.test_program.Startup 9
  wine.world.LeavesNothing 31  wine.world.WorldInAFolderWithSpaces 24
  dist.test_installer.SilentInstall 52  dist.test_installer.Wizard 9
  windows.clock_tests 27  windows.platform_tests 9)

# Gives the test `name`, just added in this directory, its measured COST.
function(set_measured_cost name)
  list(FIND measured_test_seconds ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET measured_test_seconds ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
