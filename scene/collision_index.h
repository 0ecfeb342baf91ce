// The collision step's broad phase: a snapshot of one category list (each model's activity, HitShape and
// the world shape a test would see now) with a uniform grid per shape family over the shapes' bounds, so
// that a model meets only the shapes near it instead of the whole list. Answers come back in list order,
// exactly the shapes the plain walk would find. Owned by the collision checks; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/collision_shapes.h"
#include "scene/model.h"

namespace pel {

class TPelArrayList;

// Empty OnHit lists, its own and its current state's: a collision runs nothing for the model.
bool RunsNothingOnHit(const TModel* model);

class TCollisionIndex {
 public:
  // Takes the list as it stands: the world shape of each model is its cached one when ShapeTime equals
  // time, else the one its fields give now (computed, not stored in the model).
  void Build(const TPelArrayList* list, float time);
  int32_t Count() const { return static_cast<int32_t>(models_.size()); }
  TModel* Model(int32_t index) const { return models_[index]; }
  const float* Shape(int32_t index) const { return &shapes_[static_cast<size_t>(index) * 8]; }
  // Highest list index of an active member of the family, or -1.
  int32_t LastMember(int family) const {
    return grids_[family].members.empty() ? -1 : grids_[family].members.back();
  }
  // Stores the snapshot's shape as the cached world shape of every active member of the family from list
  // index start on (as the walk's tests would have), unless one is cached already.
  void Commit(int family, int32_t start, float time);
  // The same for the one model at the list index.
  void CommitOne(int32_t index, float time);
  // Replaces hits with the list indices from start on of the active members of the family that the shape
  // (of the given kind, handed first to each test) collides with; ascending when ordered is set.
  void FindHits(int family, uint8_t kind, const float* shape, int32_t start, bool ordered,
                std::vector<int32_t>& hits);
  // True when the model's collision lists (its own OnHit and its state's) were empty at the snapshot.
  bool Quiet(int32_t index) const { return quiet_[index] != 0; }
  // LastHitBy writes held back while nothing runs: only the last one per model counts, and no code can
  // read them before FlushHitBy.
  void DeferHitBy(int32_t index, TModel* by);
  void CancelHitBy(int32_t index) { pendingHitBy_[index] = nullptr; }
  void FlushHitBy();

 private:
  struct TGrid {
    std::vector<int32_t> members;  // list indices, ascending
    // Bounds of members[k] (NaN-free); unbounded members and those spanning many cells go to wide.
    std::vector<float> x0, y0, x1, y1;
    std::vector<int32_t> wide;       // slots into members, ascending
    std::vector<int32_t> cellStart;  // nx * ny + 1 offsets into cellSlots
    std::vector<int32_t> cellSlots;
    std::vector<uint32_t> stamp;  // per slot: the query that last saw it
    uint32_t query = 0;
    float originX = 0, originY = 0, inverseCell = 0;
    int32_t nx = 0, ny = 0;
  };
  void BuildGrid(TGrid& grid);
  void CellRange(const TGrid& grid, float lo, float hi, bool alongX, int32_t& first, int32_t& last) const;

  std::vector<TModel*> models_;
  std::vector<uint8_t> kinds_;  // HitShape of active members; 255 for inactive models
  std::vector<float> shapes_;   // eight floats per model
  std::vector<uint8_t> cached_;
  std::vector<TShapeBounds> bounds_;
  std::vector<uint8_t> bounded_;
  std::vector<uint8_t> quiet_;
  std::vector<TModel*> pendingHitBy_;
  std::vector<int32_t> pendingIndices_;
  TGrid grids_[kShapeFamilyCount];
};

}  // namespace pel
