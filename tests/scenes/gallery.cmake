# The gallery (included by CMakeLists.txt): games written in the script language, run straight from their
# text projects (built in memory by the player) with scripted keys, checked in their last frame or their
# sound.
# Paddle scores four points in twenty seconds of play.
pel_add_scene(gallery_paddle --raw-project --scene ${PROJECT_SOURCE_DIR}/examples/paddle/paddle.json
  --frames 1000 -- --input ${PROJECT_SOURCE_DIR}/examples/paddle/paddle_input.txt)

# The showcase: a texture computed per pixel, a sphere moved per vertex and a ring polygonized from an
# implicit surface; Space swaps the texture's colours.
pel_add_scene(gallery_showcase --raw-project --scene ${PROJECT_SOURCE_DIR}/examples/showcase/showcase.json
  --frames 20 -- --input ${PROJECT_SOURCE_DIR}/examples/showcase/showcase_input.txt)

# Shooter: shots and enemies in a collision pair; eight of twelve enemies down in twelve seconds of play.
pel_add_scene(gallery_shooter --raw-project --scene ${PROJECT_SOURCE_DIR}/examples/shooter/shooter.json
  --frames 600 -- --input ${PROJECT_SOURCE_DIR}/examples/shooter/shooter_input.txt)

# The music toy: keys play a scale; middle C from 0.2 s, the A of 440 Hz from 0.8 s, then E and the C above
# together, silence between the notes.
pel_add_audio_scene(gallery_music_toy 90 --raw-project --scene ${PROJECT_SOURCE_DIR}/examples/music_toy/music_toy.json
  --check silent:0:0.19 --check pitch:0.25:0.45:L:261.63 --check silent:0.55:0.79
  --check pitch:0.85:1.05:L:440 --check silent:1.15:1.39 --check pitch:1.45:1.65:L:329.63
  --check pitch:1.45:1.65:L:523.25 --check twice
  -- --input ${PROJECT_SOURCE_DIR}/examples/music_toy/music_toy_input.txt)

# The platformer: a tile map drawn from a per-pixel tile set and a runner that jumps onto a ledge.
pel_add_scene(gallery_platformer --raw-project --scene ${PROJECT_SOURCE_DIR}/examples/platformer/platformer.json
  --frames 120 -- --input ${PROJECT_SOURCE_DIR}/examples/platformer/platformer_input.txt)
