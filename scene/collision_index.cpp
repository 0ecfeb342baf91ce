/*
 * Finds which models of a list a given shape touches without running the exact test on each one.
 * Build takes a snapshot of the list at one time and files the shapes in one grid per shape
 * family; FindHits gathers candidates from the cells under the query's bounds and tests those.
 * Indices are positions in the list as it stood at Build. Newly computed shapes and LastHitBy are
 * held back and reach the models through Commit and FlushHitBy.
 */
#include "scene/collision_index.h"

#include <algorithm>
#include <cmath>

#include "framework/array_list.h"
#include "scene/model.h"

namespace pel {

namespace {

// Marks a model that is inactive or whose HitShape has no family. It joins no grid, so FindHits
// does not return it, and CommitOne skips it.
constexpr uint8_t kNoShape = 255;
// A shape spanning more cells than this is tested against every query instead of being filed.
constexpr int64_t kMostCellsPerShape = 64;

}  // namespace

bool RunsNothingOnHit(const TModel* model) {
  return model->OnHit->Count == 0 && (!model->CurrentState || model->CurrentState->OnHit->Count == 0);
}

void TCollisionIndex::Build(const TPelArrayList* list, float time) {
  // Pending indices refer to the previous models_, so they must be written out before the arrays
  // are refilled.
  FlushHitBy();
  const int32_t count = list->Count;
  quiet_.resize(count);
  pendingHitBy_.assign(count, nullptr);
  models_.resize(count);
  kinds_.resize(count);
  shapes_.resize(static_cast<size_t>(count) * 8);
  cached_.resize(count);
  bounds_.resize(count);
  bounded_.resize(count);
  for (TGrid& grid : grids_) grid.members.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto* model = static_cast<TModel*>(list->GetItem(i));
    models_[i] = model;
    const int family = ShapeFamily(model->HitShape);
    if (!model->Active || family < 0) {
      kinds_[i] = kNoShape;
      continue;
    }
    kinds_[i] = model->HitShape;
    quiet_[i] = RunsNothingOnHit(model) ? 1 : 0;
    float* shape = &shapes_[static_cast<size_t>(i) * 8];
    // A shape the model already holds for this time is reused. Otherwise the result stays in
    // shapes_, and the model's own cache is unchanged until CommitOne.
    cached_[i] = model->ShapeTime == time ? 1 : 0;
    if (cached_[i]) {
      std::copy(model->WorldShape, model->WorldShape + 8, shape);
    } else {
      // What the cache would hold once computed: the unused floats keep the model's old values.
      std::copy(model->WorldShape, model->WorldShape + 8, shape);
      ComputeCollisionShape(model, shape);
    }
    bounded_[i] = ShapeBounds(model->HitShape, shape, bounds_[i]) ? 1 : 0;
    // Indices are appended in ascending order, which the binary searches in Commit and FindHits
    // rely on.
    grids_[family].members.push_back(i);
  }
  for (TGrid& grid : grids_) BuildGrid(grid);
}

void TCollisionIndex::BuildGrid(TGrid& grid) {
  const auto n = static_cast<int32_t>(grid.members.size());
  grid.x0.resize(n);
  grid.y0.resize(n);
  grid.x1.resize(n);
  grid.y1.resize(n);
  grid.stamp.assign(n, 0);
  grid.query = 0;
  grid.wide.clear();
  grid.nx = grid.ny = 0;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  double extentSum = 0;
  int32_t bounded = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = grid.members[k];
    if (!bounded_[i]) continue;
    const TShapeBounds& b = bounds_[i];
    grid.x0[k] = b.x0;
    grid.y0[k] = b.y0;
    grid.x1[k] = b.x1;
    grid.y1[k] = b.y1;
    minX = std::min(minX, b.x0);
    minY = std::min(minY, b.y0);
    maxX = std::max(maxX, b.x1);
    maxY = std::max(maxY, b.y1);
    extentSum += std::max(double(b.x1) - b.x0, double(b.y1) - b.y0);
    ++bounded;
  }
  if (bounded == 0) {
    // With no bounds to lay a grid over, all shapes go to wide, and nx stays 0 so that FindHits
    // skips the cells.
    for (int32_t k = 0; k < n; ++k) grid.wide.push_back(k);
    grid.cellStart.assign(1, 0);
    grid.cellSlots.clear();
    return;
  }
  // Cells about the size of a typical shape, or of the spacing between shapes when they are small, with
  // no more cells than about twice the shapes.
  const double width = std::max(double(maxX) - minX, 1e-30);
  const double height = std::max(double(maxY) - minY, 1e-30);
  // For 100 shapes of extent 1 spread over 100 by 100, the mean extent is 1 and the spacing
  // sqrt(10000 / 100) = 10, so cells are 10 wide. That makes 11 * 11 = 121 cells, within the limit
  // of 216, and the cell size need not grow.
  double cell = std::max(extentSum / bounded, std::sqrt(width * height / bounded));
  cell = std::max(cell, std::max(width, height) / 4096.0);
  while ((std::floor(width / cell) + 1) * (std::floor(height / cell) + 1) > 2.0 * bounded + 16) cell *= 1.25;
  grid.originX = minX;
  grid.originY = minY;
  grid.inverseCell = static_cast<float>(1.0 / cell);
  grid.nx = static_cast<int32_t>(std::floor(width / cell)) + 1;
  grid.ny = static_cast<int32_t>(std::floor(height / cell)) + 1;
  grid.cellStart.assign(static_cast<size_t>(grid.nx) * grid.ny + 1, 0);
  // Two passes: count the shapes of every cell, then file them (in member order, so each cell's slots
  // ascend with the list index).
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      // Turns counts into start positions: cells holding 2, 0 and 1 shapes give 0, 2, 0, 1 and
      // then 0, 2, 2, 3. Each start then serves as the write cursor of its cell, leaving 2, 2, 3,
      // 3 after the fill.
      for (size_t c = 1; c < grid.cellStart.size(); ++c) grid.cellStart[c] += grid.cellStart[c - 1];
      grid.cellSlots.resize(grid.cellStart.back());
    }
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = grid.members[k];
      int32_t cx0 = 0, cx1 = -1, cy0 = 0, cy1 = -1;
      if (bounded_[i]) {
        CellRange(grid, grid.x0[k], grid.x1[k], true, cx0, cx1);
        CellRange(grid, grid.y0[k], grid.y1[k], false, cy0, cy1);
      }
      const int64_t span = int64_t(cx1 - cx0 + 1) * (cy1 - cy0 + 1);
      // A shape over 8 by 8 cells is still filed; one over 9 by 8 goes to wide, in the first pass
      // only so that it is listed once.
      if (!bounded_[i] || span > kMostCellsPerShape) {
        if (pass == 0) grid.wide.push_back(k);
        continue;
      }
      for (int32_t cy = cy0; cy <= cy1; ++cy) {
        for (int32_t cx = cx0; cx <= cx1; ++cx) {
          const size_t c = static_cast<size_t>(cy) * grid.nx + cx;
          if (pass == 0) {
            ++grid.cellStart[c + 1];
          } else {
            grid.cellSlots[grid.cellStart[c]++] = k;
          }
        }
      }
    }
  }
  // The fill advanced every start to the next cell's; shift back.
  for (size_t c = grid.cellStart.size() - 1; c > 0; --c) grid.cellStart[c] = grid.cellStart[c - 1];
  grid.cellStart[0] = 0;
}

void TCollisionIndex::CellRange(const TGrid& grid, float lo, float hi, bool alongX, int32_t& first,
                                int32_t& last) const {
  const float origin = alongX ? grid.originX : grid.originY;
  const int32_t cells = alongX ? grid.nx : grid.ny;
  const double a = std::floor((double(lo) - origin) * grid.inverseCell);
  const double b = std::floor((double(hi) - origin) * grid.inverseCell);
  first = static_cast<int32_t>(std::clamp(a, 0.0, double(cells - 1)));
  last = static_cast<int32_t>(std::clamp(b, -1.0, double(cells - 1)));
  if (b < 0 || a > cells - 1) {
    first = 0;
    last = -1;
  }
}

void TCollisionIndex::Commit(int family, int32_t start, float time) {
  const std::vector<int32_t>& members = grids_[family].members;
  for (auto it = std::lower_bound(members.begin(), members.end(), start); it != members.end(); ++it) {
    CommitOne(*it, time);
  }
}

void TCollisionIndex::CommitOne(int32_t index, float time) {
  if (cached_[index] || kinds_[index] == kNoShape) return;
  TModel* model = models_[index];
  std::copy(Shape(index), Shape(index) + 8, model->WorldShape);
  model->ShapeTime = time;
  cached_[index] = 1;
}

// The latest non-null model wins, and an index already pending is not queued again.
void TCollisionIndex::DeferHitBy(int32_t index, TModel* by) {
  if (!pendingHitBy_[index]) pendingIndices_.push_back(index);
  pendingHitBy_[index] = by;
}

void TCollisionIndex::FlushHitBy() {
  for (int32_t index : pendingIndices_) {
    if (pendingHitBy_[index]) models_[index]->LastHitBy = pendingHitBy_[index];
    pendingHitBy_[index] = nullptr;
  }
  pendingIndices_.clear();
}

void TCollisionIndex::FindHits(int family, uint8_t kind, const float* shape, int32_t start, bool ordered,
                               std::vector<int32_t>& hits) {
  hits.clear();
  TGrid& grid = grids_[family];
  const auto test = [&](int32_t i) {
    if (ShapesCollide(kind, shape, kinds_[i], Shape(i))) hits.push_back(i);
  };
  TShapeBounds q;
  if (!ShapeBounds(kind, shape, q)) {
    // No bound: every member is a candidate.
    for (auto it = std::lower_bound(grid.members.begin(), grid.members.end(), start);
         it != grid.members.end(); ++it) {
      test(*it);
    }
    return;
  }
  // Each query gets its own number, and a slot stamped with it has been visited, so a shape filed
  // in several cells is tested once. When the number wraps to 0 the stamps are cleared, since old
  // ones could match again.
  if (++grid.query == 0) {
    std::fill(grid.stamp.begin(), grid.stamp.end(), 0);
    grid.query = 1;
  }
  int32_t cx0 = 0, cx1 = -1, cy0 = 0, cy1 = -1;
  if (grid.nx > 0) {
    CellRange(grid, q.x0, q.x1, true, cx0, cx1);
    CellRange(grid, q.y0, q.y1, false, cy0, cy1);
  }
  for (int32_t cy = cy0; cy <= cy1; ++cy) {
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
      const size_t c = static_cast<size_t>(cy) * grid.nx + cx;
      for (int32_t s = grid.cellStart[c]; s < grid.cellStart[c + 1]; ++s) {
        const int32_t k = grid.cellSlots[s];
        if (grid.stamp[k] == grid.query) continue;
        grid.stamp[k] = grid.query;
        const int32_t i = grid.members[k];
        if (i < start) continue;
        // Cheap box test before the exact one; boxes that merely touch still go on to it.
        if (grid.x0[k] > q.x1 || q.x0 > grid.x1[k] || grid.y0[k] > q.y1 || q.y0 > grid.y1[k]) continue;
        test(i);
      }
    }
  }
  for (int32_t k : grid.wide) {
    if (grid.members[k] >= start) test(grid.members[k]);
  }
  // Hits arrive cell by cell and then from wide, so list order needs this sort. The path for a
  // query without bounds returns earlier, already in ascending order.
  if (ordered) std::sort(hits.begin(), hits.end());
}

}  // namespace pel
