#include "render/commands/particles.h"

#include <cmath>
#include <cstring>

#include "application/application.h"
#include "framework/property.h"
#include "platform/gl_api.h"
#include "render/gl_driver.h"
#include "render/math.h"
#include "render/random.h"
#include "vm/exec_env.h"
#include "vm/instructions.h"

namespace pel {

// The current model and its class's "Position" property, read through the property so that the render
// commands need nothing of the scene; found once per emission or draw, read per particle.
struct TModelPlace {
  TPelComponent* Model = nullptr;
  const TPelProperty* Position = nullptr;

  static TModelPlace Current() {
    TModelPlace place;
    place.Model = CurrentModel();
    if (!place.Model) return place;
    const TPelProperty* position = place.Model->Properties()->FindByName("Position");
    if (position && position->PropertyType == ptVector3) place.Position = position;
    return place;
  }
  // False when no model is current or it has no such property.
  bool Read(TVector3& out) const {
    if (!Position) return false;
    out = GetProperty(Model, Position).Vector;
    return true;
  }
};

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

float FrameDeltaOf(TPelComponent* component, bool* clamped) {
  TPelApplication* app = ApplicationOf(component);
  if (clamped) *clamped = app && app->DeltaClamped;
  return app ? app->FrameDelta : 0.0f;
}

}  // namespace

// ---- TRenderParticles ----

void TRenderParticles::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, EmitRate, ptFloat);
  PEL_PROPERTY(list, Direction, ptFloat);
  PEL_PROPERTY(list, Spread, ptFloat);
  PEL_PROPERTY(list, ParticleSizeX, ptFloat);
  PEL_PROPERTY(list, ParticleSizeY, ptFloat);
  PEL_PROPERTY(list, Speed, ptFloat);
  PEL_PROPERTY(list, SpeedJitter, ptScalar);
  PEL_PROPERTY(list, Radius, ptFloat);
  PEL_PROPERTY(list, LifeSpan, ptFloat);
  PEL_PROPERTY(list, AlphaRate, ptFloat);
  PEL_PROPERTY(list, SizeRate, ptFloat);
  PEL_PROPERTY(list, Damping, ptFloat);
  PEL_PROPERTY(list, Duration, ptFloat);
  PEL_PROPERTY(list, StartDelay, ptFloat);
  PEL_PROPERTY(list, OnEmitCode, ptExpression);
  PEL_PROPERTY(list, Gravity, ptVector3);
  PEL_PROPERTY(list, StickToModel, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, EmitColor, ptColor)->MakeTransient();
  PEL_PROPERTY(list, EmitAngle, ptFloat)->MakeTransient();
}

void TRenderParticles::Update() {
  bool clamped = false;
  const float dt = FrameDeltaOf(this, &clamped);
  // After a stall every other update is dropped at random, so that a burst of long frames does not
  // pour out particles.
  if (clamped && RandomFloat() < 0.5f) return;
  Advance(dt);
}

void TRenderParticles::Advance(float dt) {
  AgeAndMove(dt);
  Emit(dt);
}

void TRenderParticles::AgeAndMove(float dt) {
  const bool gravity = !IsZeroVector3(Gravity);
  const float gx = Gravity.x * dt, gy = Gravity.y * dt;
  const float keep = 1.0f - Damping * dt;
  const float grow = SizeRate * dt;
  size_t i = 0;
  while (i < Particles.size()) {
    TParticle& p = Particles[i];
    p.Life -= dt;
    if (p.Life <= 0) {
      p = Particles.back();  // the last particle takes the freed slot and is updated in this pass
      Particles.pop_back();
      continue;
    }
    p.X += p.VelocityX * dt;
    p.Y += p.VelocityY * dt;
    p.VelocityX *= keep;
    p.VelocityY *= keep;
    if (gravity) {
      p.VelocityX += gx;
      p.VelocityY += gy;
    }
    p.Color.a = Clamp(p.Color.a + AlphaRate * dt, 0, 1);
    if (grow != 0) {
      p.Width += grow;
      p.Height += grow;
    }
    ++i;
  }
}

void TRenderParticles::Emit(float dt) {
  RunningTime += dt;
  const float t = RunningTime - StartDelay;
  if (t <= 0) return;
  if (Duration != 0 && t >= Duration) return;
  Accumulator += dt;
  const auto n = static_cast<int32_t>(std::trunc(EmitRate * Accumulator));
  if (n <= 0) return;
  Accumulator -= static_cast<float>(n) * (1.0f / EmitRate);
  // Particles that stay where they were emitted start at the current model's place.
  const TModelPlace place = StickToModel ? TModelPlace() : TModelPlace::Current();
  for (int32_t k = 0; k < n && ParticleCount() < kMaxParticles; ++k) EmitOne(place);
}

// The random draws come in a fixed order (start point, angle, speed), so a seeded run repeats exactly.
void TRenderParticles::EmitOne(const TModelPlace& place) {
  TParticle p{};
  p.Width = ParticleSizeX;
  p.Height = ParticleSizeY;
  p.Life = LifeSpan;
  const float a = RandomFloat() * kTwoPi;
  const float r = RandomFloat() * Radius;
  p.X = std::sin(a) * r;
  p.Y = std::cos(a) * r;
  TVector3 model;
  if (place.Read(model)) {
    p.X += model.x;
    p.Y += model.y;
  }
  EmitAngle = RandomAround(Direction, Spread);
  EmitColor = {1, 1, 1, 1};
  if (OnEmitCode->Count > 0) RunCode(OnEmitCode);
  const float s = SpeedJitter != 0 ? RandomAround(Speed, Speed * SpeedJitter) : Speed;
  // Angle 0 points along +y; angles grow towards +x.
  p.VelocityX = std::sin(EmitAngle) * s;
  p.VelocityY = std::cos(EmitAngle) * s;
  p.Color = EmitColor;
  Particles.push_back(p);
}

void TRenderParticles::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  TVector3 model;
  const bool undoModel = !StickToModel && TModelPlace::Current().Read(model);
  if (undoModel) {
    driver->PushMatrix();
    driver->Translate(-model.x, -model.y, 0);
  }
  const size_t n = Particles.size();
  if (n > 0) {
    // 6 vertices a particle: 2 floats of position, 2 of texture coordinate, 1 packed colour (30 floats).
    if (VertexBuffer.size() < 30 * n) VertexBuffer.resize(30 * n);
    float* positions = VertexBuffer.data();
    float* texCoords = positions + 12 * n;
    auto* colors = reinterpret_cast<uint32_t*>(texCoords + 12 * n);
    static const float kCornerX[6] = {-1, 1, 1, -1, -1, 1};
    static const float kCornerY[6] = {-1, -1, 1, 1, -1, 1};
    for (size_t i = 0; i < n; ++i) {
      const TParticle& p = Particles[i];
      const float hw = p.Width / 2, hh = p.Height / 2;
      const uint32_t packed = PackColor(p.Color);
      for (int v = 0; v < 6; ++v) {
        const size_t k = 6 * i + static_cast<size_t>(v);
        positions[2 * k] = p.X + kCornerX[v] * hw;
        positions[2 * k + 1] = p.Y + kCornerY[v] * hh;
        texCoords[2 * k] = (kCornerX[v] + 1) / 2;
        texCoords[2 * k + 1] = (kCornerY[v] + 1) / 2;
        colors[k] = packed;
      }
    }
    driver->DrawVertexArrays(GL_TRIANGLES, static_cast<int32_t>(6 * n), 2, positions, texCoords, colors);
    gl.Color4f(1, 1, 1, 1);
  }
  if (undoModel) driver->PopMatrix();
}

// ---- TRenderBeams ----

void TRenderBeams::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, BeamCount, ptInteger);
  PEL_PROPERTY(list, Length, ptFloat);
  PEL_PROPERTY(list, Width, ptFloat);
  PEL_PROPERTY(list, Speed, ptFloat)->SetDefault(2.0f);
}

void TRenderBeams::Update() {
  Advance(FrameDeltaOf(this, nullptr));
}

// Beams are made until there are BeamCount of them and never removed when the count drops.
void TRenderBeams::Advance(float dt) {
  while (BeamListCount() < BeamCount) {
    TBeam beam;
    beam.AngularWidth = RandomAround(Width, Width * 0.1f);
    beam.Angle = RandomFloat() * kTwoPi;
    beam.RotationSpeed = RandomAround(Speed, Speed * 0.5f);
    if (RandomFloat() < 0.5f) beam.RotationSpeed = -beam.RotationSpeed;
    Beams.push_back(beam);
  }
  for (TBeam& beam : Beams) beam.Angle += beam.RotationSpeed * dt;
}

void TRenderBeams::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver || Beams.empty()) return;
  const size_t n = Beams.size();
  std::vector<float> buffer(12 * n);
  float* positions = buffer.data();
  float* texCoords = positions + 6 * n;
  for (size_t i = 0; i < n; ++i) {
    const TBeam& beam = Beams[i];
    float* pos = positions + 6 * i;
    float* tex = texCoords + 6 * i;
    pos[0] = pos[1] = 0;
    tex[0] = tex[1] = 0.52f;
    const float edges[2] = {beam.Angle - beam.AngularWidth / 2, beam.Angle + beam.AngularWidth / 2};
    for (int e = 0; e < 2; ++e) {
      const float c = std::cos(edges[e]), s = std::sin(edges[e]);
      pos[2 + 2 * e] = c * Length;
      pos[3 + 2 * e] = s * Length;
      tex[2 + 2 * e] = 0.5f + 0.5f * c;
      tex[3 + 2 * e] = 0.5f + 0.5f * s;
    }
  }
  driver->DrawVertexArrays(GL_TRIANGLES, static_cast<int32_t>(3 * n), 2, positions, texCoords, nullptr);
}

}  // namespace pel
