// Frames of the 2-D render commands through the player's frame loop in batch mode: 10,000 particles in
// one emitter, 100,000 sprites and a 256 x 256 tile map (each sprite and tile in a transform group of its
// own, as models place them), and one text of 10,000 characters, with the fixed-function driver (the
// shader driver draws these through project shaders). Reports milliseconds per frame and the draw calls
// a frame issues (counted at the OpenGL entry points). Needs a display (run under xvfb-run); without one
// each benchmark reports that and skips. Wall-clock time, since the rasteriser works on threads of its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/player.h"
#include "app/subsystems.h"
#include "application/application.h"
#include "content/bitmap.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/commands/material.h"
#include "render/commands/particles.h"
#include "render/commands/render_commands.h"
#include "render/commands/sprites.h"
#include "render/commands/text.h"

namespace pel {
namespace {

// ---- Counting draw calls ----

int64_t gDrawCalls = 0;
decltype(gl.DrawArrays) gRealDrawArrays = nullptr;
decltype(gl.DrawElements) gRealDrawElements = nullptr;

void APIENTRY CountDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++gDrawCalls;
  gRealDrawArrays(mode, first, count);
}
void APIENTRY CountDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ++gDrawCalls;
  gRealDrawElements(mode, count, type, indices);
}

// ---- The project ----

enum TScene { kParticles, kSprites, kTileMap, kText };

// 16 x 16 pixels of four frames, kept alive until the bitmap is built.
std::vector<uint8_t> gSheetPixels;
uint8_t gSpriteRecords[4 * TSpriteSheet::kRecordSize];

TPelBitmap* SheetBitmap(TPelComponentList* assets) {
  TPelBitmap* bitmap = CreateComponent<TPelBitmap>(assets);
  bitmap->Width = 64;
  bitmap->Height = 16;
  bitmap->Filter = TPelBitmap::kFilterNearest;
  gSheetPixels.assign(64 * 16 * 4, 0);
  for (size_t i = 0; i < gSheetPixels.size(); i += 4) {
    gSheetPixels[i] = static_cast<uint8_t>(i * 7);
    gSheetPixels[i + 1] = static_cast<uint8_t>(i / 3);
    gSheetPixels[i + 2] = 128;
    gSheetPixels[i + 3] = 255;
  }
  bitmap->SetPixels(gSheetPixels.data(), GL_RGBA, GL_UNSIGNED_BYTE);
  return bitmap;
}

void AddSprites(TPelApplication* app, int32_t count) {
  for (int k = 0; k < 4; ++k) {
    const int16_t record[6] = {static_cast<int16_t>(16 * k), 0, 16, 16, 8, 8};
    for (int f = 0; f < 6; ++f) {
      gSpriteRecords[k * 12 + 2 * f] = static_cast<uint8_t>(record[f] & 0xFF);
      gSpriteRecords[k * 12 + 2 * f + 1] = static_cast<uint8_t>((record[f] >> 8) & 0xFF);
    }
  }
  TSpriteSheet* sheet = CreateComponent<TSpriteSheet>(app->OwnedItems);
  sheet->Bitmap = SheetBitmap(app->OwnedItems);
  sheet->SpriteData = {sizeof gSpriteRecords, gSpriteRecords};
  for (int32_t i = 0; i < count; ++i) {
    auto* group = CreateComponent<TRenderTransformGroup>(app->OnRender);
    group->Position = {static_cast<float>(i % 400) * 0.02f - 4, static_cast<float>(i / 400) * 0.03f - 3.5f,
                       0};
    group->Scale = {0.02f, 0.02f, 1};
    auto* sprite = CreateComponent<TRenderSprite>(group->Children);
    sprite->SpriteSheet = sheet;
    sprite->SpriteIndex = i % 4;
    sprite->MirrorHorizontal = (i / 4) % 2;
  }
}

void AddTileMap(TPelApplication* app, int32_t side) {
  TTileSet* set = CreateComponent<TTileSet>(app->OwnedItems);
  set->Bitmap = SheetBitmap(app->OwnedItems);
  set->TileWidth = 8;
  set->TileHeight = 8;
  for (int32_t i = 0; i < side * side; ++i) {
    auto* group = CreateComponent<TRenderTransformGroup>(app->OnRender);
    group->Position = {static_cast<float>(i % side) * 0.03f - 4, static_cast<float>(i / side) * -0.03f + 4,
                       0};
    group->Scale = {0.00375f, 0.00375f, 1};
    auto* tile = CreateComponent<TRenderTile>(group->Children);
    tile->TileSet = set;
    tile->TileIndex = (i * 7 + i / side) % 16;
  }
}

void AddParticles(TPelApplication* app) {
  auto* particles = CreateComponent<TRenderParticles>(app->OnRender);
  particles->EmitRate = 1e6f;
  particles->Spread = 3.14f;
  particles->ParticleSizeX = 0.05f;
  particles->ParticleSizeY = 0.05f;
  particles->Speed = 1;
  particles->LifeSpan = 1e6f;
  particles->Damping = 0.5f;
  particles->Advance(0.02f);  // fills the emitter to its 10,000
}

void AddText(TPelApplication* app, int32_t length) {
  auto* text = CreateComponent<TRenderText>(app->OnRender);
  std::string characters;
  for (int32_t i = 0; i < length; ++i)
    characters.push_back(i % 101 == 100 ? '\r' : static_cast<char>(33 + i % 94));
  text->Text = CopyProjectText(characters.c_str(), characters.size());
  text->X = -0.9f;
  text->Y = 0.9f;
  text->Scale = 0.02f;
  text->Align = 1;
}

void BM_RenderCommandsFrame(benchmark::State& state) {
  const auto scene = static_cast<TScene>(state.range(0));
  PlatformOptions platform;
  platform.backend = PlatformBackend::kSdl;
  platform.batchMode = true;
  InitPlatform(platform);
  if (!HasDisplay()) {
    state.SkipWithError("no display (run under xvfb-run)");
    ShutdownPlatform();
    return;
  }
  TPlayerOptions options;
  options.Batch = true;
  options.Step = 0.02;
  SetPlayerOptions(options);
  InstallSubsystems();

  TPelApplication* app = CreateComponent<TPelApplication>();
  app->RequestedWidth = 640;
  app->RequestedHeight = 480;
  app->BackgroundColor = {0.1f, 0.1f, 0.2f, 1.0f};
  TMaterial* material = CreateComponent<TMaterial>(app->OwnedItems);
  material->Lighting = 0;
  material->BlendMode = 1;
  CreateComponent<TUseMaterial>(app->OnRender)->Material = material;
  const char* what = "";
  switch (scene) {
    case kParticles:
      AddParticles(app);
      what = "10,000 particles";
      break;
    case kSprites:
      AddSprites(app, 100000);
      what = "100,000 sprites";
      break;
    case kTileMap:
      AddTileMap(app, 256);
      what = "256 x 256 tiles";
      break;
    case kText:
      AddText(app, 10000);
      what = "10,000 characters";
      break;
  }
  SetRunningApplication(app);
  CreateWindowAndContext(app);
  gRealDrawArrays = gl.DrawArrays;
  gRealDrawElements = gl.DrawElements;
  gl.DrawArrays = CountDrawArrays;
  gl.DrawElements = CountDrawElements;
  RunFrame(app);  // builds textures and glyphs
  gDrawCalls = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunFrame(app));
    ++frames;
  }
  state.counters["draw_calls_per_frame"] = static_cast<double>(gDrawCalls) / static_cast<double>(frames);
  state.SetLabel(what);
  gl.DrawArrays = gRealDrawArrays;
  gl.DrawElements = gRealDrawElements;
  delete app;
  ShutdownPlatform();
}
BENCHMARK(BM_RenderCommandsFrame)
    ->Arg(kParticles)
    ->Arg(kSprites)
    ->Arg(kTileMap)
    ->Arg(kText)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pel
