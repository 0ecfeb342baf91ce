// Sections: lattice and bricks, start search, walk, tetrahedra, vertices, Polygonize.
#include "content/polygonizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/mesh.h"
#include "framework/fatal.h"
#include "framework/tasks.h"
#include "render/math.h"
#include "render/random.h"

namespace pel {

namespace {

// ---- Lattice and bricks ----

// Lattice points live in bricks of 8 x 8 x 8, found through a hash of the brick coordinates, so that the
// cubes of one neighbourhood share a brick and most lookups are a plain array access.
constexpr int kBrickBits = 3;
constexpr int kBrickSide = 1 << kBrickBits;
constexpr int kBrickMask = kBrickSide - 1;
constexpr int kBrickPoints = kBrickSide * kBrickSide * kBrickSide;
// Lattice indices stay within +-2^23 so that brick coordinates pack into 21 bits each.
constexpr int32_t kMaxBounds = (1 << 23) - 2 * kBrickSide;

// The seven lattice edges the tetrahedra use from a point to a lexicographically larger neighbour: the
// three cube edges, the three face diagonals and the cube diagonal of the six-tetrahedra split.
constexpr int kEdgeDirections = 7;
constexpr int kEdgeStep[kEdgeDirections][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1}, {0, 1, -1},
                                                {1, 0, -1}, {1, -1, 0}, {1, 1, -1}};

enum : uint8_t { kEvaluated = 1, kVisited = 2 };

struct TBrick {
  float Value[kBrickPoints];
  // kEvaluated for the corner at this point, kVisited for the cube whose lowest corner it is.
  uint8_t State[kBrickPoints];
  // Per point and direction: 0 = no vertex, 1 = a vertex is wanted, then its vertex number + 2.
  std::unique_ptr<std::atomic<int32_t>[]> Edges;
  int32_t X, Y, Z;  // brick coordinates (lattice index >> kBrickBits)
  int32_t FirstVertex = 0;
  int32_t VertexCount = 0;
};

inline int LocalIndex(int32_t i, int32_t j, int32_t k) {
  return ((i & kBrickMask) << (2 * kBrickBits)) | ((j & kBrickMask) << kBrickBits) | (k & kBrickMask);
}

inline uint64_t BrickKey(int32_t bx, int32_t by, int32_t bz) {
  constexpr int32_t kBias = 1 << 20;
  return (static_cast<uint64_t>(bx + kBias) << 42) | (static_cast<uint64_t>(by + kBias) << 21) |
         static_cast<uint64_t>(bz + kBias);
}

// Open-addressing table from brick key to brick; grows when half full. Inserts on the walking thread
// only; lookups from any thread while no insert runs.
class TBrickMap {
 public:
  TBrickMap() { Resize(1024); }

  TBrick* Find(uint64_t key) const {
    for (size_t slot = Hash(key);; slot = (slot + 1) & mask_) {
      if (!slots_[slot]) return nullptr;
      if (keys_[slot] == key) return slots_[slot];
    }
  }

  TBrick* FindOrAdd(int32_t bx, int32_t by, int32_t bz) {
    const uint64_t key = BrickKey(bx, by, bz);
    if (TBrick* found = Find(key)) return found;
    if (2 * (bricks_.size() + 1) > slots_.size()) Resize(2 * slots_.size());
    auto brick = std::make_unique<TBrick>();
    std::fill(std::begin(brick->State), std::end(brick->State), uint8_t{0});
    brick->X = bx;
    brick->Y = by;
    brick->Z = bz;
    TBrick* added = brick.get();
    bricks_.push_back(std::move(brick));
    Insert(key, added);
    return added;
  }

  // In the order they were made, which the walk fixes.
  const std::vector<std::unique_ptr<TBrick>>& Bricks() const { return bricks_; }

 private:
  size_t Hash(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_; }
  void Insert(uint64_t key, TBrick* brick) {
    size_t slot = Hash(key);
    while (slots_[slot]) slot = (slot + 1) & mask_;
    slots_[slot] = brick;
    keys_[slot] = key;
  }
  void Resize(size_t size) {
    slots_.assign(size, nullptr);
    keys_.assign(size, 0);
    mask_ = size - 1;
    for (const auto& b : bricks_) Insert(BrickKey(b->X, b->Y, b->Z), b.get());
  }

  std::vector<TBrick*> slots_;
  std::vector<uint64_t> keys_;
  size_t mask_ = 0;
  std::vector<std::unique_ptr<TBrick>> bricks_;
};

// Brick lookups that remember the last brick, one per thread.
class TBrickCursor {
 public:
  explicit TBrickCursor(TBrickMap& map) : map_(map) {}
  // The brick holding lattice point (i, j, k); made when absent (walking thread only).
  TBrick* Add(int32_t i, int32_t j, int32_t k) {
    const int32_t bx = i >> kBrickBits, by = j >> kBrickBits, bz = k >> kBrickBits;
    if (!last_ || last_->X != bx || last_->Y != by || last_->Z != bz) last_ = map_.FindOrAdd(bx, by, bz);
    return last_;
  }
  // The same without adding: null when no corner of that brick was ever made.
  TBrick* Get(int32_t i, int32_t j, int32_t k) {
    const int32_t bx = i >> kBrickBits, by = j >> kBrickBits, bz = k >> kBrickBits;
    if (!last_ || last_->X != bx || last_->Y != by || last_->Z != bz) {
      TBrick* found = map_.Find(BrickKey(bx, by, bz));
      if (!found) return nullptr;
      last_ = found;
    }
    return last_;
  }

 private:
  TBrickMap& map_;
  TBrick* last_ = nullptr;
};

struct TCube {
  int32_t I, J, K;
};

// Corner n of cube (i, j, k) is lattice point (i + bit 2 of n, j + bit 1 of n, k + bit 0 of n).
inline int32_t CornerI(const TCube& c, int n) {
  return c.I + ((n >> 2) & 1);
}
inline int32_t CornerJ(const TCube& c, int n) {
  return c.J + ((n >> 1) & 1);
}
inline int32_t CornerK(const TCube& c, int n) {
  return c.K + (n & 1);
}

// A corner waiting for its field value.
struct TPendingCorner {
  TVector3 Position;
  float* Value;
};

// Splits `count` items into chunks, one per slot in use, and runs fn(slot, first, end) for each on the
// pool. Small batches run on the calling thread (slot 0): handing them out would cost more than they do.
template <class Fn>
void RunSlotted(TTasks* tasks, int32_t slots, int64_t count, int64_t minPerChunk, Fn&& fn) {
  if (count <= 0) return;
  const int64_t chunks = std::min<int64_t>(slots, (count + minPerChunk - 1) / minPerChunk);
  if (chunks <= 1 || !tasks) {
    fn(0, int64_t{0}, count);
    return;
  }
  struct TChunk {
    int32_t Slot;
    int64_t First, End;
  };
  std::vector<TChunk> work(static_cast<size_t>(chunks));
  for (int64_t c = 0; c < chunks; ++c) {
    work[c] = {static_cast<int32_t>(c), count * c / chunks, count * (c + 1) / chunks};
  }
  auto run = [&fn](TChunk& chunk) { fn(chunk.Slot, chunk.First, chunk.End); };
  tasks->RunItems(work.data(), static_cast<int32_t>(chunks), run);
}

// The same with items handed out one by one from a shared counter, for items of uneven cost.
template <class Fn>
void RunSlottedDynamic(TTasks* tasks, int32_t slots, int64_t count, Fn&& fn) {
  std::atomic<int64_t> next{0};
  RunSlotted(tasks, slots, slots, 1, [&](int32_t slot, int64_t, int64_t) {
    for (int64_t item = next.fetch_add(1); item < count; item = next.fetch_add(1)) fn(slot, item);
  });
}

// ---- The process ----

class TImplicitProcess {
 public:
  TImplicitProcess(TImplicitSampler& field, const TPolygonizerSettings& settings, TTasks* tasks)
      : field_(field),
        cubeSize_(settings.CubeSize),
        delta_(settings.CubeSize / 100.0f),
        bounds_(std::min(settings.Bounds, kMaxBounds)),
        allCubes_(settings.AllCubes),
        maxCubes_(settings.MaxCubes),
        tasks_(tasks),
        slots_(std::max(1, field.SlotCount())),
        walker_(bricks_) {}

  bool FindStart(const TVector3& near);
  void Walk();
  void Triangulate(TMesh* mesh);

 private:
  float Sample(int32_t slot, const TVector3& p) { return field_.Sample(slot, p.x, p.y, p.z); }
  TVector3 LatticePosition(int32_t i, int32_t j, int32_t k) const {
    return {start_.x + (static_cast<float>(i) - 0.5f) * cubeSize_,
            start_.y + (static_cast<float>(j) - 0.5f) * cubeSize_,
            start_.z + (static_cast<float>(k) - 0.5f) * cubeSize_};
  }
  bool FindPoint(bool positive, const TVector3& near, TVector3& found);
  TVector3 Converge(int32_t slot, TVector3 pos, TVector3 neg, int steps);
  void Visit(const TCube& cube);
  void EvaluatePending();
  void ReadCorners(TBrickCursor& cursor, const TCube& cube, float* values) const;
  void MarkEdges(TBrickCursor& cursor, const TCube& cube, uint8_t* triangleCount);
  void MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh);
  void WriteTriangles(TBrickCursor& cursor, const TCube& cube, uint32_t* indices);
  std::atomic<int32_t>& EdgeSlot(TBrickCursor& cursor, const TCube& cube, int lowerCorner, int direction);

  TImplicitSampler& field_;
  const float cubeSize_;
  const float delta_;
  const int32_t bounds_;
  const bool allCubes_;
  const int64_t maxCubes_;
  TTasks* tasks_;
  const int32_t slots_;
  TVector3 start_ = {0, 0, 0};
  TBrickMap bricks_;
  TBrickCursor walker_;
  std::vector<TCube> cubes_;  // every visited cube, in the order the walk reached it
  std::vector<TPendingCorner> pending_;
};

// ---- Start search ----

// Up to 10,001 random points round `near`, in a box that starts one cube wide and grows slowly.
bool TImplicitProcess::FindPoint(bool positive, const TVector3& near, TVector3& found) {
  float range = cubeSize_;
  for (int attempt = 0; attempt < 10001; ++attempt) {
    TVector3 p;
    p.x = near.x + range * (RandomFloat() - 0.5f);
    p.y = near.y + range * (RandomFloat() - 0.5f);
    p.z = near.z + range * (RandomFloat() - 0.5f);
    if ((Sample(0, p) > 0) == positive) {
      found = p;
      return true;
    }
    range = static_cast<float>(range * 1.0005);
  }
  return false;
}

// Bisects between a point outside (pos) and one inside (neg) with `steps` evaluations.
TVector3 TImplicitProcess::Converge(int32_t slot, TVector3 pos, TVector3 neg, int steps) {
  for (int evaluations = 0;; ++evaluations) {
    const TVector3 m = {(pos.x + neg.x) * 0.5f, (pos.y + neg.y) * 0.5f, (pos.z + neg.z) * 0.5f};
    if (evaluations == steps) return m;
    if (Sample(slot, m) > 0) {
      pos = m;
    } else {
      neg = m;
    }
  }
}

bool TImplicitProcess::FindStart(const TVector3& near) {
  if (!(cubeSize_ > 0) || !std::isfinite(cubeSize_)) return false;
  if (allCubes_) {
    start_ = near;
    return true;
  }
  TVector3 inside, outside;
  if (!FindPoint(true, near, outside) || !FindPoint(false, near, inside)) return false;
  start_ = Converge(0, outside, inside, 10);
  return true;
}

// ---- Walk ----

// Marks the cube visited and queues those of its corners that have no value yet.
void TImplicitProcess::Visit(const TCube& cube) {
  if (static_cast<int64_t>(cubes_.size()) >= maxCubes_) {
    FatalError(("Implicit mesh too large: the surface crosses more than " + std::to_string(maxCubes_) +
                " cells; use a larger CellSize or smaller Bounds")
                   .c_str());
  }
  walker_.Add(cube.I, cube.J, cube.K)->State[LocalIndex(cube.I, cube.J, cube.K)] |= kVisited;
  cubes_.push_back(cube);
  for (int n = 0; n < 8; ++n) {
    const int32_t i = CornerI(cube, n), j = CornerJ(cube, n), k = CornerK(cube, n);
    TBrick* brick = walker_.Add(i, j, k);
    const int local = LocalIndex(i, j, k);
    if (brick->State[local] & kEvaluated) continue;
    brick->State[local] |= kEvaluated;
    pending_.push_back({LatticePosition(i, j, k), &brick->Value[local]});
  }
}

void TImplicitProcess::EvaluatePending() {
  RunSlotted(tasks_, slots_, static_cast<int64_t>(pending_.size()), 64,
             [this](int32_t slot, int64_t first, int64_t end) {
               for (int64_t n = first; n < end; ++n) *pending_[n].Value = Sample(slot, pending_[n].Position);
             });
  pending_.clear();
}

void TImplicitProcess::ReadCorners(TBrickCursor& cursor, const TCube& cube, float* values) const {
  for (int n = 0; n < 8; ++n) {
    const int32_t i = CornerI(cube, n), j = CornerJ(cube, n), k = CornerK(cube, n);
    values[n] = cursor.Get(i, j, k)->Value[LocalIndex(i, j, k)];
  }
}

// Breadth first, one ring of cubes at a time, so that each ring's new corners are evaluated together on
// the pool. The cubes reached are those a depth-first walk reaches: every cube joined to the first
// through faces that the surface crosses (or any face, with AllCubes), within the bounds.
void TImplicitProcess::Walk() {
  // Neighbour offset, the face's four corners and the bit that tells the two sides apart.
  struct TFace {
    int32_t Di, Dj, Dk;
    int Corners[4];
  };
  static constexpr TFace kFaces[6] = {{-1, 0, 0, {0, 1, 2, 3}}, {1, 0, 0, {4, 5, 6, 7}},
                                      {0, -1, 0, {0, 1, 4, 5}}, {0, 1, 0, {2, 3, 6, 7}},
                                      {0, 0, -1, {0, 2, 4, 6}}, {0, 0, 1, {1, 3, 5, 7}}};
  Visit({0, 0, 0});
  EvaluatePending();
  size_t ringStart = 0;
  TBrickCursor reader(bricks_);
  while (ringStart < cubes_.size()) {
    const size_t ringEnd = cubes_.size();
    for (size_t c = ringStart; c < ringEnd; ++c) {
      const TCube cube = cubes_[c];
      float values[8];
      ReadCorners(reader, cube, values);
      for (const TFace& face : kFaces) {
        if (!allCubes_) {
          const bool sign = values[face.Corners[0]] > 0;
          if ((values[face.Corners[1]] > 0) == sign && (values[face.Corners[2]] > 0) == sign &&
              (values[face.Corners[3]] > 0) == sign) {
            continue;
          }
        }
        const TCube next = {cube.I + face.Di, cube.J + face.Dj, cube.K + face.Dk};
        if (std::abs(next.I) > bounds_ || std::abs(next.J) > bounds_ || std::abs(next.K) > bounds_) continue;
        if (walker_.Add(next.I, next.J, next.K)->State[LocalIndex(next.I, next.J, next.K)] & kVisited) continue;
        Visit(next);
      }
    }
    EvaluatePending();
    ringStart = ringEnd;
  }
}

// ---- Tetrahedra ----

// The six tetrahedra of a cube, as corner numbers (a, b, c, d).
constexpr int kTetrahedra[6][4] = {{0, 2, 4, 1}, {6, 2, 1, 4}, {6, 2, 3, 1},
                                   {6, 4, 1, 5}, {6, 1, 3, 5}, {6, 3, 7, 5}};
// A tetrahedron's edges e1 .. e6 as pairs of its corners: (a, b), (a, c), (a, d), (b, c), (b, d), (c, d).
constexpr int kTetEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// Triangles per sign pattern 8 sa + 4 sb + 2 sc + sd (s = value > 0), as edge numbers 1 .. 6.
struct TTetCase {
  int Count;
  int Edges[2][3];
};
constexpr TTetCase kTetCases[16] = {
    {0, {}},
    {1, {{5, 6, 3}}},
    {1, {{2, 6, 4}}},
    {2, {{3, 5, 4}, {3, 4, 2}}},
    {1, {{1, 4, 5}}},
    {2, {{3, 1, 4}, {3, 4, 6}}},
    {2, {{1, 2, 6}, {1, 6, 5}}},
    {1, {{1, 2, 3}}},
    {1, {{1, 3, 2}}},
    {2, {{1, 5, 6}, {1, 6, 2}}},
    {2, {{1, 3, 6}, {1, 6, 4}}},
    {1, {{1, 5, 4}}},
    {2, {{3, 2, 4}, {3, 4, 5}}},
    {1, {{6, 2, 4}}},
    {1, {{5, 3, 6}}},
    {0, {}},
};

// Each tetrahedron edge as the lattice edge it is: the cube corner at its lexicographically smaller end
// and the direction from there (an index into kEdgeStep), so that every cube names a shared edge alike.
struct TLatticeEdge {
  int Lower;
  int Direction;
};
struct TEdgeTable {
  TLatticeEdge Edge[6][6];  // [tetrahedron][edge]
};

constexpr TEdgeTable MakeEdgeTable() {
  TEdgeTable table{};
  for (int t = 0; t < 6; ++t) {
    for (int e = 0; e < 6; ++e) {
      int p = kTetrahedra[t][kTetEdges[e][0]], q = kTetrahedra[t][kTetEdges[e][1]];
      const int pi = (p >> 2) & 1, pj = (p >> 1) & 1, pk = p & 1;
      const int qi = (q >> 2) & 1, qj = (q >> 1) & 1, qk = q & 1;
      const bool pLower = pi != qi ? pi < qi : (pj != qj ? pj < qj : pk < qk);
      const int lower = pLower ? p : q, upper = pLower ? q : p;
      const int di = ((upper >> 2) & 1) - ((lower >> 2) & 1), dj = ((upper >> 1) & 1) - ((lower >> 1) & 1),
                dk = (upper & 1) - (lower & 1);
      int direction = -1;
      for (int d = 0; d < kEdgeDirections; ++d) {
        if (kEdgeStep[d][0] == di && kEdgeStep[d][1] == dj && kEdgeStep[d][2] == dk) direction = d;
      }
      table.Edge[t][e] = {lower, direction};
    }
  }
  return table;
}
constexpr TEdgeTable kEdgeTable = MakeEdgeTable();
static_assert(kEdgeTable.Edge[0][0].Direction >= 0 && kEdgeTable.Edge[5][5].Direction >= 0);

inline int TetCase(const float* values, int t) {
  return (values[kTetrahedra[t][0]] > 0) << 3 | (values[kTetrahedra[t][1]] > 0) << 2 |
         (values[kTetrahedra[t][2]] > 0) << 1 | (values[kTetrahedra[t][3]] > 0);
}

std::atomic<int32_t>& TImplicitProcess::EdgeSlot(TBrickCursor& cursor, const TCube& cube, int lowerCorner,
                                                 int direction) {
  const int32_t i = CornerI(cube, lowerCorner), j = CornerJ(cube, lowerCorner), k = CornerK(cube, lowerCorner);
  return cursor.Get(i, j, k)->Edges[LocalIndex(i, j, k) * kEdgeDirections + direction];
}

// Flags every edge of the cube that carries a vertex and counts the cube's triangles.
void TImplicitProcess::MarkEdges(TBrickCursor& cursor, const TCube& cube, uint8_t* triangleCount) {
  float values[8];
  ReadCorners(cursor, cube, values);
  int triangles = 0;
  for (int t = 0; t < 6; ++t) {
    const int index = TetCase(values, t);
    if (kTetCases[index].Count == 0) continue;
    triangles += kTetCases[index].Count;
    for (int e = 0; e < 6; ++e) {
      const int a = kTetrahedra[t][kTetEdges[e][0]], b = kTetrahedra[t][kTetEdges[e][1]];
      if ((values[a] > 0) == (values[b] > 0)) continue;
      const TLatticeEdge& edge = kEdgeTable.Edge[t][e];
      EdgeSlot(cursor, cube, edge.Lower, edge.Direction).store(1, std::memory_order_relaxed);
    }
  }
  *triangleCount = static_cast<uint8_t>(triangles);
}

// The cube's triangles, each written in reverse (third, second, first) so that it faces outward.
void TImplicitProcess::WriteTriangles(TBrickCursor& cursor, const TCube& cube, uint32_t* indices) {
  float values[8];
  ReadCorners(cursor, cube, values);
  for (int t = 0; t < 6; ++t) {
    const TTetCase& tetCase = kTetCases[TetCase(values, t)];
    for (int n = 0; n < tetCase.Count; ++n) {
      for (int corner = 2; corner >= 0; --corner) {
        const TLatticeEdge& edge = kEdgeTable.Edge[t][tetCase.Edges[n][corner] - 1];
        *indices++ = static_cast<uint32_t>(
            EdgeSlot(cursor, cube, edge.Lower, edge.Direction).load(std::memory_order_relaxed) - 2);
      }
    }
  }
}

// ---- Vertices ----

// Numbers the flagged edges of one brick from its first vertex on and places their vertices: bisection
// between the end outside and the end inside, then the gradient by forward differences.
void TImplicitProcess::MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh) {
  int32_t vertex = brick.FirstVertex;
  for (int local = 0; local < kBrickPoints; ++local) {
    for (int d = 0; d < kEdgeDirections; ++d) {
      std::atomic<int32_t>& edge = brick.Edges[local * kEdgeDirections + d];
      if (edge.load(std::memory_order_relaxed) == 0) continue;
      edge.store(vertex + 2, std::memory_order_relaxed);
      const int32_t i = brick.X * kBrickSide + (local >> (2 * kBrickBits));
      const int32_t j = brick.Y * kBrickSide + ((local >> kBrickBits) & kBrickMask);
      const int32_t k = brick.Z * kBrickSide + (local & kBrickMask);
      const int32_t qi = i + kEdgeStep[d][0], qj = j + kEdgeStep[d][1], qk = k + kEdgeStep[d][2];
      // The ends differ in sign, so the one that is not outside is inside.
      TVector3 p = LatticePosition(i, j, k), q = LatticePosition(qi, qj, qk);
      if (!(brick.Value[local] > 0)) std::swap(p, q);
      const TVector3 at = Converge(slot, p, q, 4);
      const float f0 = Sample(slot, at);
      TVector3 normal = {Sample(slot, {at.x + delta_, at.y, at.z}) - f0,
                         Sample(slot, {at.x, at.y + delta_, at.z}) - f0,
                         Sample(slot, {at.x, at.y, at.z + delta_}) - f0};
      NormalizeVector3(normal);
      mesh->Vertices[vertex] = at;
      mesh->Normals[vertex] = normal;
      ++vertex;
    }
  }
}

void TImplicitProcess::Triangulate(TMesh* mesh) {
  const auto& bricks = bricks_.Bricks();
  const auto brickCount = static_cast<int64_t>(bricks.size());
  const auto cubeCount = static_cast<int64_t>(cubes_.size());
  RunSlotted(tasks_, slots_, brickCount, 16, [&](int32_t, int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) {
      bricks[b]->Edges = std::make_unique<std::atomic<int32_t>[]>(kBrickPoints * kEdgeDirections);
    }
  });
  std::vector<uint8_t> triangleCounts(static_cast<size_t>(cubeCount));
  RunSlotted(tasks_, slots_, cubeCount, 1024, [&](int32_t, int64_t first, int64_t end) {
    TBrickCursor cursor(bricks_);
    for (int64_t c = first; c < end; ++c) MarkEdges(cursor, cubes_[c], &triangleCounts[c]);
  });
  // Vertex numbers follow the bricks in the order the walk made them, and within a brick the points and
  // directions in order, so they do not depend on which thread placed which vertex.
  RunSlotted(tasks_, slots_, brickCount, 16, [&](int32_t, int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) {
      int32_t count = 0;
      for (int e = 0; e < kBrickPoints * kEdgeDirections; ++e) {
        count += bricks[b]->Edges[e].load(std::memory_order_relaxed) != 0;
      }
      bricks[b]->VertexCount = count;
    }
  });
  int64_t vertexCount = 0;
  for (const auto& brick : bricks) {
    brick->FirstVertex = static_cast<int32_t>(std::min<int64_t>(vertexCount, INT32_MAX));
    vertexCount += brick->VertexCount;
  }
  std::vector<int64_t> firstIndex(static_cast<size_t>(cubeCount) + 1);
  int64_t triangleCount = 0;
  for (int64_t c = 0; c < cubeCount; ++c) {
    firstIndex[c] = 3 * triangleCount;
    triangleCount += triangleCounts[c];
  }
  mesh->AllocateArrays(vertexCount, triangleCount, false, false);
  RunSlottedDynamic(tasks_, slots_, brickCount, [&](int32_t slot, int64_t b) {
    if (bricks[b]->VertexCount > 0) MakeVertices(slot, *bricks[b], mesh);
  });
  RunSlotted(tasks_, slots_, cubeCount, 1024, [&](int32_t, int64_t first, int64_t end) {
    TBrickCursor cursor(bricks_);
    for (int64_t c = first; c < end; ++c) {
      if (triangleCounts[c]) WriteTriangles(cursor, cubes_[c], mesh->Indices + firstIndex[c]);
    }
  });
}

}  // namespace

// ---- Polygonize ----

void Polygonize(TImplicitSampler& field, const TPolygonizerSettings& settings, const TVector3& near,
                TTasks* tasks, TMesh* mesh) {
  auto process = std::make_unique<TImplicitProcess>(field, settings, tasks);
  if (!process->FindStart(near)) {
    mesh->AllocateArrays(0, 0, false, false);
    return;
  }
  process->Walk();
  process->Triangulate(mesh);
}

}  // namespace pel
