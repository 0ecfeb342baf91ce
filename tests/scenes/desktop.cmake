# Scene tests of the player as a desktop window, included by CMakeLists.txt (which defines the colours).
# The player as a desktop window (run_desktop_checks.py): a window resized with xdotool while it runs gives
# the next frames its new client size, viewport, pointer mapping and capture size.
function(pel_add_desktop_check name)
  add_test(NAME scene_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_desktop_checks.py
      --peltool $<TARGET_FILE:peltool> --pelpak $<TARGET_FILE:pelpak>
      --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out
      --name ${name} ${ARGN})
  set_tests_properties(scene_${name} PROPERTIES LABELS display TIMEOUT 180)
endfunction()
# 400 x 300 in 16:9 becomes 600 x 300: the viewport is 533 x 300 at (33, 0), letterboxed left and right.
pel_add_desktop_check(resize_16_9 --mode resize --template viewport_template.json
  --set WIDTH=400 --set HEIGHT=300 --set ASPECT_MODE=3 --set CUSTOM_ASPECT=0 --resize 600x300
  --expect-view 33,0,533,300 --pointer 33,0=-533,300 --pointer 565,299=531,-298 --pointer 10,150=-533,0
  --expect-rect 33,0,533,300=${pel_view_colour} --expect-rect 247,98,105,105=${pel_square_colour}
  ${pel_letterbox})

# The swap interval each pacing mode asks for, seen through a stand-in for SDL's calls: synchronised frames
# try adaptive sync first and fall back to 1; unlimited and fixed rates ask for 0, and so does a batch run.
add_library(pel_swap_interval_spy SHARED swap_interval_spy.c)
set_target_properties(pel_swap_interval_spy PROPERTIES C_VISIBILITY_PRESET hidden)
function(pel_add_swap_check name pacing)
  pel_add_desktop_check(${name} --mode swap --template swap_interval_template.json --set PACING=${pacing}
    --spy $<TARGET_FILE:pel_swap_interval_spy> ${ARGN})
endfunction()
pel_add_swap_check(swap_synchronised 0 --expect-intervals=-1)
pel_add_swap_check(swap_synchronised_without_adaptive 0 --refuse=-1 --expect-intervals=-1,1)
pel_add_swap_check(swap_unlimited 1 --expect-intervals 0)
pel_add_swap_check(swap_fixed 2 --expect-intervals 0)
pel_add_swap_check(swap_batch 0 --batch --expect-intervals 0)

# The display asked for with --display or PELPAK_DISPLAY: the one display of the test's X server, and one
# that is not there, which warns and falls back to the first. Both give the screen's desktop resolution.
pel_add_desktop_check(display_first --mode display --scene desktop_display.json --display-number 0
  --expect-size 2048x1280)
pel_add_desktop_check(display_missing --mode display --scene desktop_display.json --display-number 3
  --expect-warning "PELPAK Warning: there is no display 3 (displays: 1)" --expect-size 2048x1280)
