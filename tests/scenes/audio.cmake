# Audio scenes (included by CMakeLists.txt): rendered offline with --audio-out and checked in the WAV by
# run_audio_scene.py: silence, onsets and ends, levels, pitch by a small DFT, the filter's effect on a
# partial, panning, echo, samples, music timing, the voice limit, and identical bytes from a second run.
function(pel_add_audio_scene name frames)
  add_test(NAME scene_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_audio_scene.py
      --peltool ${pel_scene_peltool} --pelpak ${pel_scene_pelpak}
      --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out
      --name ${name} --frames ${frames} ${ARGN})
  set_tests_properties(scene_${name} PROPERTIES LABELS display TIMEOUT 180)
endfunction()
# Channel 0 at volume 0.5, centred: a full-volume note peaks at 0.5 * sqrt(0.5) = 0.35355.
pel_add_audio_scene(audio_tone 50
  --check silent:0:0.18 --check onset:L:0.18:0.0005 --check pitch:0.3:0.45:L:440
  --check peak:0.3:0.45:L:0.35355:0.0005 --check peak:0.3:0.45:R:0.35355:0.0005
  --check peak:0.225:0.23:L:0.177:0.01 --check peak:0.58:0.585:L:0.177:0.01
  --check end:L:0.67:0.005 --check silent:0.69:1.0 --check twice)
pel_add_audio_scene(audio_mix 75
  --check pitch:0.1:0.5:L:220 --check peak:0.1:0.5:L:0.75:0.005
  --check partial:0.1:0.5:L:1540:0.1:0.5:R:0.1
  --check silent:0.65:0.78 --check peak:0.78:0.83:L:0.35494:0.0002 --check pitch:0.78:0.83:L:880
  --check silent:0.85:0.97 --check peak:0.98:1.03:L:0.08874:0.0002 --check peak:1.18:1.23:R:0.02218:0.0001
  --check twice)
pel_add_audio_scene(audio_voices 45
  --check peak:0.05:0.25:L:2.2627:0.001 --check silent:0.32:0.48
  --check peak:0.55:0.75:R:0.35355:0.0005 --check pitch:0.55:0.75:L:440)
pel_add_audio_scene(audio_samples 55
  --check pitch:0.05:0.35:L:440 --check peak:0.05:0.35:L:0.17678:0.0005 --check silent:0.42:0.58
  --check onset:L:0:0.0001 --check pitch:0.65:0.9:L:660 --check peak:0.65:0.9:R:0.177:0.012
  --check silent:1.0:1.1)
pel_add_audio_scene(audio_music 70
  --check silent:0:0.01 --check onset:L:0.01:0.0005 --check pitch:0.05:0.2:L:261.63
  --check silent:0.29:0.5 --check pitch:0.55:0.7:L:329.63 --check silent:0.79:1.0
  --check pitch:1.05:1.2:L:392.0 --check end:L:1.29:0.01)
# An offline file that cannot be written stops the run before its first frame, naming the file.
add_test(NAME scene_audio_out_unwritable
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_scene.py
    --peltool ${pel_scene_peltool} --pelpak ${pel_scene_pelpak}
    --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out
    --name audio_out_unwritable --scene audio_tone.json --mode error
    --expect-error "Cannot write the audio file ${CMAKE_CURRENT_BINARY_DIR}/out/no_such_folder/tone.wav"
    -- --audio-out ${CMAKE_CURRENT_BINARY_DIR}/out/no_such_folder/tone.wav)
set_tests_properties(scene_audio_out_unwritable PROPERTIES LABELS display TIMEOUT 180)

# A sounding project on a machine without a sound device: Windows stops a normal run with DirectSound's
# message (no sound driver at all, or no dsound.dll), Linux plays it silently; -s and --audio-out open no
# device on either and run to their end.
function(pel_add_sound_device_scene name)
  add_test(NAME scene_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_sound_device.py
      --peltool ${pel_scene_peltool} --pelpak ${pel_scene_pelpak}
      --scene-dir ${CMAKE_CURRENT_SOURCE_DIR} --out-dir ${CMAKE_CURRENT_BINARY_DIR}/out
      --name ${name} --scene audio_tone.json ${ARGN})
  set_tests_properties(scene_${name} PROPERTIES LABELS display TIMEOUT 180)
endfunction()
if(WIN32)
  pel_add_sound_device_scene(sound_no_driver --expect-error "dsound failed"
    --wine-disable winepulse.drv --wine-disable winealsa.drv --wine-disable wineoss.drv)
  pel_add_sound_device_scene(sound_no_dsound --expect-error "could not load dsound.dll"
    --wine-disable dsound)
else()
  pel_add_sound_device_scene(sound_no_device --env SDL_AUDIODRIVER=no_such_driver)
endif()
