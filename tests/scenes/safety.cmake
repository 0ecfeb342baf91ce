# A way out of projects that do not end by themselves: signals and the batch time limit reach a script that
# loops for ever, and thread components still looping when the project ends are stopped before it goes.
# Each check has an output folder of its own, which is also the base of the files its project writes.
function(pel_add_safety_check name)
  add_test(NAME scene_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_safety_checks.py
      --peltool $<TARGET_FILE:peltool> --pelpak $<TARGET_FILE:pelpak>
      --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out/${name}
      --name ${name} ${ARGN})
  set_tests_properties(scene_${name} PROPERTIES LABELS display TIMEOUT 180)
endfunction()
pel_add_safety_check(endless_script_sigterm --scene endless_script.json --mode sigterm)
pel_add_safety_check(endless_script_sigint --scene endless_script.json --mode sigterm --signal INT)
pel_add_safety_check(endless_script_timeout --scene endless_script.json --mode timeout --timeout 1 --within 3
  --expect-error "PELPAK Error: The run took longer than its --timeout of 1 seconds (frame 0)"
  --expect-error "script code of TPelExpression (Expression) was running")
pel_add_safety_check(endless_thread --mode threads --frames 3 --repeat 20)
# Saves that cannot be lost: a kill in the middle of a save, and saves to a disk too full for them.
pel_add_safety_check(save_kill --scene save_large.json --mode save-kill --repeat 6 --settle 0.6)
pel_add_safety_check(save_full --scene save_large.json --mode save-full --frames 3)
# Without a display an interactive run ends at once instead of running where nobody sees it.
pel_add_safety_check(no_display --scene endless_script.json --mode no-display
  --expect-error "PELPAK Error: No display to open the window on")
# A fault of running code in the player: the fatal error names the component and the instruction.
pel_add_scene(vm_fault_null_component --mode error
  --expect-error "Script code of TPelExpression (Expression), instruction 1 reads property number 1 of no component")
