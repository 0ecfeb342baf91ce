// Two render commands with animated state of their own: TRenderParticles, a 2-D particle emitter, and
// TRenderBeams, a fan of turning light beams. Both advance in Update (once a frame, through their owner's
// UpdateList) and draw in Execute in the XY plane of the current model-view space with the current
// material, which decides texture, blending and depth. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/types.h"
#include "render/commands/render_commands.h"

namespace pel {

class TPelArrayList;
struct TModelPlace;

// One live particle; all fields 32-bit floats, in this order.
struct TParticle {
  float Life;
  float X, Y;
  float VelocityX, VelocityY;
  float Width, Height;
  TColorRGBA Color;
};

class TRenderParticles : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 51;
  static constexpr int32_t kMaxParticles = 10000;

  void DeclareProperties(TPelPropertyList* list) override;
  void Update() override;
  void Execute() override;

  // The simulation step of `dt` seconds: ageing, motion, fading and growth, then emission.
  void Advance(float dt);
  int32_t ParticleCount() const { return static_cast<int32_t>(Particles.size()); }
  const TParticle& ParticleAt(int32_t i) const { return Particles[static_cast<size_t>(i)]; }

  float EmitRate = 0;
  float Direction = 0;
  float Spread = 0;
  float ParticleSizeX = 0;
  float ParticleSizeY = 0;
  float Speed = 0;
  float SpeedJitter = 0;
  float Radius = 0;
  float LifeSpan = 0;
  float AlphaRate = 0;
  float SizeRate = 0;
  float Damping = 0;
  float Duration = 0;
  float StartDelay = 0;
  TPelComponentList* OnEmitCode = nullptr;
  TVector3 Gravity = {0, 0, 0};
  uint8_t StickToModel;
  // Not stored: the particle being emitted, for OnEmitCode.
  TColorRGBA EmitColor = {0, 0, 0, 0};
  float EmitAngle = 0;

 private:
  void AgeAndMove(float dt);
  void Emit(float dt);
  // One particle; `place` offsets its start by the current model's x and y when the particles stay where
  // they were emitted.
  void EmitOne(const TModelPlace& place);

  // Kept as values in one array: removal moves the last particle into the freed slot.
  std::vector<TParticle> Particles;
  float RunningTime = 0;
  float Accumulator = 0;
  // Positions, then texture coordinates, then packed colours of 6 vertices a particle; only grows.
  std::vector<float> VertexBuffer;
};

// One beam; 32-bit floats, in this order.
struct TBeam {
  float AngularWidth;
  float Angle;
  float RotationSpeed;
};

class TRenderBeams : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 46;

  void DeclareProperties(TPelPropertyList* list) override;
  void Update() override;
  void Execute() override;

  void Advance(float dt);
  int32_t BeamListCount() const { return static_cast<int32_t>(Beams.size()); }
  const TBeam& BeamAt(int32_t i) const { return Beams[static_cast<size_t>(i)]; }

  int32_t BeamCount = 0;
  float Length = 0;
  float Width = 0;
  float Speed;

 private:
  std::vector<TBeam> Beams;
};

}  // namespace pel
