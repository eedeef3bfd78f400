# How long the longest tests took, in seconds, in one `make test` (CTest's
# own times, on a 15-core host that runs 32-bit code, 15 tests at once; the
# templates' from a fresh clone, which makes them).
# Among the tests whose fixtures are ready CTest starts those of the highest
# COST first. It learns the times of its own runs, but a fresh clone has none
# and would start them in the order they were added: a long one added late
# would finish long after the rest. Tests not named here count as short.
set(measured_test_seconds
  wine64.template 26  wine.template 18  wine.template_user 18
  terminal.make_run.ctrl_c.first_runs 39
  terminal.make_run.ctrl_c.on_a_display 16
  terminal.make_run.ctrl_c.without_a_display 14
  terminal.make_run.ctrl_c.on_a_smaller_screen 12
  terminal.make_run.status_and_chime.on_a_terminal 28
  terminal.make_run.status_and_chime.through_a_pipe 28
  terminal.make_run.status_and_chime.reader_gone 28
  terminal.make_run.bad_setting 24  terminal.make_run.second_run 17
  terminal.make_run.killed_run 17  terminal.make_run.silent_display 8
  terminal.make_run.desktop 43  terminal.make_run.cut_short 35
  terminal.make_run.hang_up 16  terminal.make_run.lingering_end 13
  terminal.make_run.second_ctrl_c 13  terminal.make_run.not_closing 27
  terminal.make_run.unpreparable 9
  e2e.test_sound.Sound 31  e2e.test_sound.ExitDuringAChime 25
  e2e.test_sound.FullHour 30  e2e.test_sound.QuarterTo 29
  e2e.test_sound.HalfPast 29  e2e.test_sound.QuarterPast 27
  e2e.test_sound.TheFileBesideTheProgram 12
  e2e.test_sound.StalledAtItsSecondCall 27  e2e.test_sound.StalledAtItsThirdCall 27
  e2e.test_sound.StalledForTwoPeriods 28
  e2e.test_sound.WithoutItsSound.missing 30
  e2e.test_sound.WithoutItsSound.no_sound_file 30
  e2e.test_reliability.Reliability 16
  e2e.test_reliability.ForgedTimerCallbacks 36  e2e.test_about.AboutBox 18
  e2e.test_program.Closing 18  e2e.test_program.SingleInstance 13
  e2e.test_taskbar 9  e2e.test_program.Startup 10  wine.world.LeavesNothing 29
  wine.world.WorldInAFolderWithSpaces 22  dist.test_installer.SilentInstall 18
  dist.test_installer.ChosenFolders 14
  dist.test_installer.OverARunningClock 14  dist.test_installer.LogOnChoice 14
  dist.test_installer.UnfinishedInstall 13  dist.test_installer.Wizard 15
  dist.test_installer.InstallOverAStoppedClock 30
  dist.test_installer.UninstallBesideAStoppedClock 30
  windows.clock_tests 26  windows.platform_tests 9  dist.reproducible 19
  dist.test_version 17  docs.commands 25)

# Gives the test `name`, just added in this directory, its measured COST.
function(set_measured_cost name)
  list(FIND measured_test_seconds ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET measured_test_seconds ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
