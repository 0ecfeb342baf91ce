// Collision shapes of models: the world-space shape each HitShape kind computes from a model's position,
// offset, bounds, rotation and scale (cached per application time), the exact test of every pair of kinds,
// and a conservative axis-aligned bound in x and y that the broad phase files shapes under.
// Pure functions over model fields; main thread (the collision step and steering).
#pragma once

#include <cstdint>

namespace pel {

class TModel;

// HitShape kinds. Kinds collide only within their family: flat boxes; balls and solid boxes; turned
// rectangles and flat discs. Anything above 4 has no shape and collides with nothing.
enum : uint8_t { kFlatBox = 0, kBall = 1, kSolidBox = 2, kTurnedRect = 3, kFlatDisc = 4 };
constexpr int kShapeFamilyCount = 3;
// 0, 1 or 2 for kinds 0..4; -1 for kinds without a shape.
int ShapeFamily(uint8_t hitShape);

// The world shape the model's fields give now (WorldShape's layout for its kind); nothing for a kind
// without a shape. Does not touch the cache.
void ComputeCollisionShape(const TModel* model, float shape[8]);
// Recomputes WorldShape unless ShapeTime already equals time, then sets ShapeTime to time.
void UpdateCollisionShape(TModel* model, float time);
// The exact test of the table for kinds ka (first) and kb (second) on their world shapes; false for a
// pair without a test.
bool ShapesCollide(uint8_t ka, const float* a, uint8_t kb, const float* b);
// Looks up the pair's test; when there is one, brings both shapes up to date (m first) and runs it.
bool Collides(TModel* m, TModel* n, float time);

// Box in x and y that holds every point where the shape can meet another of its family, widened by a
// margin over float rounding: when two shapes collide, their bounds overlap. False when no finite bound
// exists (a NaN in the shape); such a shape is tested against everything.
struct TShapeBounds {
  float x0, y0, x1, y1;
};
bool ShapeBounds(uint8_t hitShape, const float* shape, TShapeBounds& bounds);

}  // namespace pel
