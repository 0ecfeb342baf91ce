// Particle and beam simulation without a window: emission rate and window, motion, damping, fading,
// removal order, the particle cap and beams that are never removed.
#include "render/commands/particles.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/registry.h"

namespace pel {
namespace {

// Steps emitters and beams with chosen frame times and reads their lists back after each Advance.
// The particle tests start from an emitter giving ten particles a second that live 100 s, so none
// dies unless a test shortens the life. A particle keeps the life and speed set when it was
// emitted, which lets a test change them between steps to tell particles apart. It first moves in
// the step after its emission.
std::unique_ptr<TRenderParticles> Emitter() {
  std::unique_ptr<TRenderParticles> e(CreateComponent<TRenderParticles>());
  e->LifeSpan = 100;
  e->EmitRate = 10;
  return e;
}

TEST(ParticlesTest, EmissionFollowsTheRateAndItsWindow) {
  auto e = Emitter();
  int emittingFrames = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const int before = e->ParticleCount();
    e->Advance(1.0f / 60);
    const int emitted = e->ParticleCount() - before;
    EXPECT_LE(emitted, 1) << "one at a time";
    emittingFrames += emitted;
  }
  EXPECT_NEAR(e->ParticleCount(), 10, 1) << "ten a second at 60 frames a second";

  // Emission lasts Duration seconds from StartDelay on.
  auto w = Emitter();
  w->StartDelay = 0.5f;
  w->Duration = 1;
  // Indexed by frame number, so countAt[5] is the count at 0.5 s and countAt[15] at 0.5 + 1 = 1.5
  // s.
  int countAt[31] = {};
  for (int frame = 1; frame <= 30; ++frame) {
    w->Advance(0.1f);
    countAt[frame] = w->ParticleCount();
  }
  EXPECT_EQ(countAt[5], 0) << "nothing before 0.5 s";
  EXPECT_GT(countAt[10], 0);
  EXPECT_EQ(countAt[30], countAt[15]) << "nothing after 1.5 s";
  EXPECT_NEAR(countAt[15], 10, 1);
}

TEST(ParticlesTest, ParticlesMoveDampAndFade) {
  auto e = Emitter();
  e->Speed = 1;
  e->ParticleSizeX = 0.5f;
  e->ParticleSizeY = 0.25f;
  e->Advance(0.1f);  // one particle at the origin, moving along +y
  ASSERT_EQ(e->ParticleCount(), 1);
  const TParticle& p = e->ParticleAt(0);
  EXPECT_FLOAT_EQ(p.X, 0);
  EXPECT_FLOAT_EQ(p.Y, 0);
  EXPECT_FLOAT_EQ(p.VelocityX, 0);
  EXPECT_FLOAT_EQ(p.VelocityY, 1);
  EXPECT_EQ(p.Width, 0.5f);
  EXPECT_EQ(p.Height, 0.25f);
  // Stops emission so that particle 0 stays the only one.
  e->EmitRate = 0;
  e->Damping = 1;
  e->AlphaRate = -1;
  e->Advance(0.1f);
  EXPECT_NEAR(e->ParticleAt(0).Y, 0.1f, 1e-6f) << "moved with the velocity before damping";
  EXPECT_NEAR(e->ParticleAt(0).VelocityY, 0.9f, 1e-6f) << "10 % less after a frame of 0.1 s";
  EXPECT_NEAR(e->ParticleAt(0).Color.a, 0.9f, 1e-6f);
  // Without a lower limit, twenty more steps would take alpha from 0.9 to -1.1.
  for (int i = 0; i < 20; ++i) e->Advance(0.1f);
  EXPECT_EQ(e->ParticleAt(0).Color.a, 0.0f) << "faded out after a second and held at 0";

  e->Gravity = {0, -10, 0};
  e->Damping = 0;
  const float vy = e->ParticleAt(0).VelocityY;
  // Damping is off, so gravity alone acts: -10 * 0.1 = -1.
  e->Advance(0.1f);
  EXPECT_NEAR(e->ParticleAt(0).VelocityY, vy - 1, 1e-5f);
}

TEST(ParticlesTest, ADeadParticleGivesItsSlotToTheLastOne) {
  auto e = Emitter();
  e->LifeSpan = 0.25f;
  e->Advance(0.1f);  // A, 0.25 s to live
  e->LifeSpan = 10;
  // The speeds serve as labels: B moves at 1 and C at 2.
  e->Speed = 1;
  e->Advance(0.1f);  // B
  e->Speed = 2;
  e->Advance(0.1f);  // C; A has 0.05 s left
  ASSERT_EQ(e->ParticleCount(), 3);
  e->EmitRate = 0;
  // A's life runs 0.25, 0.15, 0.05 and then below zero. C must be updated after taking slot 0, or
  // its Y would still be 0 instead of 2 * 0.1 = 0.2.
  e->Advance(0.1f);  // A dies: C, the last, moves into its slot
  ASSERT_EQ(e->ParticleCount(), 2);
  EXPECT_FLOAT_EQ(e->ParticleAt(0).VelocityY, 2);
  EXPECT_FLOAT_EQ(e->ParticleAt(1).VelocityY, 1);
  EXPECT_NEAR(e->ParticleAt(0).Y, 0.2f, 1e-6f) << "the moved particle is still updated in the same pass";

  auto zero = Emitter();
  zero->LifeSpan = 0;
  zero->Advance(0.1f);
  // Otherwise the next step could emit a new particle and hide the removal.
  zero->EmitRate = 0;
  zero->Advance(0.1f);
  EXPECT_EQ(zero->ParticleCount(), 0) << "a life of 0 ends at the first update";
}

TEST(ParticlesTest, TheListStopsAtTenThousand) {
  auto e = Emitter();
  // A million a second for 0.1 s would be 100000 particles, so the cap decides the count.
  e->EmitRate = 1e6f;
  e->Advance(0.1f);
  EXPECT_EQ(e->ParticleCount(), TRenderParticles::kMaxParticles);
}

TEST(BeamsTest, BeamsAreMadeUpToTheCountAndNeverRemoved) {
  std::unique_ptr<TRenderBeams> b(CreateComponent<TRenderBeams>());
  EXPECT_EQ(b->Speed, 2.0f);
  b->BeamCount = 3;
  b->Width = 0.5f;
  b->Advance(0.1f);
  ASSERT_EQ(b->BeamListCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // The width may vary by a tenth, 0.05 of 0.5. The rotation speed lies between half and one and
    // a half times Speed, 1 to 3, in either direction.
    EXPECT_NEAR(b->BeamAt(i).AngularWidth, 0.5f, 0.05f + 1e-6f);
    EXPECT_GE(std::abs(b->BeamAt(i).RotationSpeed), 1.0f - 1e-6f);
    EXPECT_LE(std::abs(b->BeamAt(i).RotationSpeed), 3.0f + 1e-6f);
  }
  const float angle = b->BeamAt(0).Angle;
  // Lowering the count leaves the three beams in place, and they go on turning.
  b->BeamCount = 1;
  b->Advance(0.5f);
  EXPECT_EQ(b->BeamListCount(), 3);
  EXPECT_NEAR(b->BeamAt(0).Angle, angle + b->BeamAt(0).RotationSpeed * 0.5f, 1e-5f);
}

}  // namespace
}  // namespace pel
