# The Windows player's options dialog and fatal message box, met as a user meets them: pel_dialog_watcher
# starts the player under Wine, reports what it shows and presses it (run_dialog_checks.py judges).
# Outside batch mode the dialog's answer decides the window, Cancel ends the player with status 0 and the
# box ends it with status 1; in batch mode neither is ever shown.
add_executable(pel_dialog_watcher dialog_watcher.cpp)
target_link_libraries(pel_dialog_watcher PRIVATE user32 shell32)
add_dependencies(pel_dialog_watcher pelpak)

# pel_add_dialog_check(NAME SCENE [runner arguments...])
function(pel_add_dialog_check name scene)
  add_test(NAME scene_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_dialog_checks.py
      --wine ${CMAKE_CROSSCOMPILING_EMULATOR} --watcher $<TARGET_FILE:pel_dialog_watcher>
      --peltool ${pel_scene_peltool} --pelpak $<TARGET_FILE:pelpak>
      --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out
      --name ${name} --scene ${scene} ${ARGN})
  # The tests that press keys on the display all Windows tests share run alone (CMakeLists.txt), so no
  # stray key reaches these boxes: they may run beside the others.
  set_tests_properties(scene_${name} PROPERTIES LABELS display TIMEOUT 180)
endfunction()

# The project asks for 640 x 480 in a window; the user picks 1024 x 768.
pel_add_dialog_check(dialog_ok_window ask_settings_batch.json --expect dialog --expect-selected 1
  --expect-checked 0 --choose 3 --press ok --expect-window 1024x768 --expect-exit 0)
# -f ticks the box before the dialog shows; the screen's own size full screen is a popup over it.
pel_add_dialog_check(dialog_ok_full_screen ask_settings_batch.json --switch=-f --expect dialog
  --expect-selected 1 --expect-checked 1 --choose 5 --full-screen 1 --press ok --expect-window 1280x1024
  --expect-popup --expect-exit 0)
# The desktop's resolution with the box ticked: a popup of the desktop's size.
pel_add_dialog_check(dialog_ok_desktop ask_settings_batch.json --expect dialog --expect-selected 1
  --expect-checked 0 --choose 0 --full-screen 1 --press ok --expect-window 1280x1024 --expect-popup
  --expect-exit 0)
# Ticking the box and then cancelling: no window, and the run counts as a success.
pel_add_dialog_check(dialog_cancel ask_settings_batch.json --expect dialog --expect-selected 1
  --expect-checked 0 --full-screen 1 --press cancel --expect-window none --expect-exit 0)

# A fatal error before any window opens, and one from a script while the window is open (the box is the
# window's then).
set(pel_bitness_text "Data must be saved in same bitness version of Pellucor")
set(pel_fault_text "Script code of TPelExpression (Expression), instruction 1 reads property number 1 of no component")
pel_add_dialog_check(fatal_box_before_window bitness4.json --expect box --expect-text ${pel_bitness_text}
  --expect-owner none --expect-exit 1)
pel_add_dialog_check(fatal_box_with_window vm_fault_null_component.json --expect box
  --expect-text ${pel_fault_text} --expect-owner OpenGL --expect-exit 1)

# Batch runs of the same projects: no dialog and no box, the project's own choice, the same statuses.
pel_add_dialog_check(dialog_batch ask_settings_batch.json --expect none --expect-exit 0)
pel_add_dialog_check(fatal_batch_before_window bitness4.json --expect none --expect-text ${pel_bitness_text}
  --expect-exit 1)
pel_add_dialog_check(fatal_batch_with_window vm_fault_null_component.json --expect none
  --expect-text ${pel_fault_text} --expect-exit 1)

# A thread component's fatal error while the main thread runs on: the box has no owner, and closing the
# window meanwhile does not end the player with status 0 before the box is pressed.
set(pel_thread_fault_text "Script code of TPelThreadComponent (Expression), instruction 2 reads property number 1 of no component")
pel_add_dialog_check(fatal_box_from_thread thread_fault.json --expect box --expect-text ${pel_thread_fault_text}
  --expect-owner none --close-on-box --expect-exit 1)
