// Sections: lattice and bricks, start search, walk, tetrahedra, vertices, Polygonize.
#include "content/polygonizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/mesh.h"
#include "framework/fatal.h"
#include "framework/tasks.h"
#include "platform/platform.h"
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
  // Bit d: the edge from this point in direction d carries a vertex.
  uint8_t EdgeMask[kBrickPoints];
  // Vertices on the edges of the points before this one in the brick.
  uint16_t VerticesBefore[kBrickPoints];
  // The 27 bricks round this one and itself (index 9 (dx + 1) + 3 (dy + 1) + dz + 1), as far as looked up.
  TBrick* Near[27];
  int32_t X, Y, Z;  // brick coordinates (lattice index >> kBrickBits)
  int32_t FirstVertex;
  int32_t VertexCount;
};
static_assert(kBrickPoints * kEdgeDirections < 65536);

inline int LocalIndex(int32_t i, int32_t j, int32_t k) {
  return ((i & kBrickMask) << (2 * kBrickBits)) | ((j & kBrickMask) << kBrickBits) | (k & kBrickMask);
}

inline uint64_t BrickKey(int32_t bx, int32_t by, int32_t bz) {
  constexpr int32_t kBias = 1 << 20;
  return (static_cast<uint64_t>(bx + kBias) << 42) | (static_cast<uint64_t>(by + kBias) << 21) |
         static_cast<uint64_t>(bz + kBias);
}

// Open-addressing table from brick key to brick; grows when half full. Walking thread only.
class TBrickMap {
 public:
  TBrickMap() { Resize(1024); }

  TBrick* FindOrAdd(int32_t bx, int32_t by, int32_t bz) {
    const uint64_t key = BrickKey(bx, by, bz);
    size_t slot = Hash(key);
    for (; slots_[slot]; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return slots_[slot];
    }
    auto brick = std::make_unique<TBrick>();  // all zero
    brick->X = bx;
    brick->Y = by;
    brick->Z = bz;
    brick->Near[13] = brick.get();
    TBrick* added = brick.get();
    bricks_.push_back(std::move(brick));
    if (2 * bricks_.size() > slots_.size()) {
      Resize(2 * slots_.size());
    } else {
      slots_[slot] = added;
      keys_[slot] = key;
    }
    return added;
  }

  // In the order they were made, which the walk fixes.
  const std::vector<std::unique_ptr<TBrick>>& Bricks() const { return bricks_; }

 private:
  size_t Hash(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }
  void Resize(size_t size) {
    slots_.assign(size, nullptr);
    keys_.assign(size, 0);
    mask_ = size - 1;
    for (const auto& b : bricks_) {
      const uint64_t key = BrickKey(b->X, b->Y, b->Z);
      size_t slot = Hash(key);
      while (slots_[slot]) slot = (slot + 1) & mask_;
      slots_[slot] = b.get();
      keys_[slot] = key;
    }
  }

  std::vector<TBrick*> slots_;
  std::vector<uint64_t> keys_;
  size_t mask_ = 0;
  std::vector<std::unique_ptr<TBrick>> bricks_;
};

// A visited cube, the brick of its lowest corner and, once its corners are known, its sign pattern (bit
// n: corner n is outside).
struct TCube {
  int32_t I, J, K;
  uint8_t Signs;
  TBrick* Base;
};

// A lattice point as its brick and its place in it.
struct TPointRef {
  TBrick* Brick;
  int Local;
};

inline int NearIndex(int dx, int dy, int dz) {
  return 9 * (dx + 1) + 3 * (dy + 1) + dz + 1;
}

// Lattice point cube + (di, dj, dk), offsets in -1 .. 1, through the base brick's links (which the walk
// made for every corner of every visited cube).
inline TPointRef PointOf(const TCube& cube, int di, int dj, int dk) {
  const int li = (cube.I & kBrickMask) + di, lj = (cube.J & kBrickMask) + dj, lk = (cube.K & kBrickMask) + dk;
  TBrick* brick = cube.Base->Near[NearIndex(li >> kBrickBits, lj >> kBrickBits, lk >> kBrickBits)];
  return {brick, LocalIndex(li, lj, lk)};
}

// Corner n of a cube is lattice point (i + bit 2 of n, j + bit 1 of n, k + bit 0 of n).
inline TPointRef CornerOf(const TCube& cube, int n) {
  return PointOf(cube, (n >> 2) & 1, (n >> 1) & 1, n & 1);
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

// The same with items handed out in small groups from a shared counter, for items of uneven cost.
template <class Fn>
void RunSlottedDynamic(TTasks* tasks, int32_t slots, int64_t count, int64_t group, Fn&& fn) {
  std::atomic<int64_t> next{0};
  const int64_t groups = (count + group - 1) / group;
  RunSlotted(tasks, slots, groups, 2, [&](int32_t slot, int64_t, int64_t) {
    for (int64_t g = next.fetch_add(1); g < groups; g = next.fetch_add(1)) {
      for (int64_t item = g * group; item < std::min(count, (g + 1) * group); ++item) fn(slot, item);
    }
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
        slots_(std::max(1, field.SlotCount())) {}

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
  TPointRef AddPoint(const TCube& cube, int di, int dj, int dk);
  void Visit(const TCube& cube);
  void EvaluatePending();
  void MarkEdges(const TCube& cube);
  void NumberVertices(TBrick& brick);
  void MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh);
  void WriteTriangles(const TCube& cube, uint32_t* indices);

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
  std::vector<TCube> cubes_;  // every visited cube, in the order the walk reached it
  std::vector<TPendingCorner> pending_;
  double secondsPerSample_ = 0;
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

// Lattice point cube + (di, dj, dk) with its brick made and linked when missing. Walking thread only.
TPointRef TImplicitProcess::AddPoint(const TCube& cube, int di, int dj, int dk) {
  const int li = (cube.I & kBrickMask) + di, lj = (cube.J & kBrickMask) + dj, lk = (cube.K & kBrickMask) + dk;
  const int dx = li >> kBrickBits, dy = lj >> kBrickBits, dz = lk >> kBrickBits;
  TBrick*& link = cube.Base->Near[NearIndex(dx, dy, dz)];
  if (!link) link = bricks_.FindOrAdd(cube.Base->X + dx, cube.Base->Y + dy, cube.Base->Z + dz);
  return {link, LocalIndex(li, lj, lk)};
}

// Marks the cube visited and queues those of its corners that have no value yet.
void TImplicitProcess::Visit(const TCube& cube) {
  if (static_cast<int64_t>(cubes_.size()) >= maxCubes_) {
    FatalError(("Implicit mesh too large: the surface crosses more than " + std::to_string(maxCubes_) +
                " cells; use a larger CellSize or smaller Bounds")
                   .c_str());
  }
  cube.Base->State[LocalIndex(cube.I, cube.J, cube.K)] |= kVisited;
  cubes_.push_back(cube);
  for (int n = 0; n < 8; ++n) {
    const TPointRef corner = AddPoint(cube, (n >> 2) & 1, (n >> 1) & 1, n & 1);
    if (corner.Brick->State[corner.Local] & kEvaluated) continue;
    corner.Brick->State[corner.Local] |= kEvaluated;
    pending_.push_back({LatticePosition(cube.I + ((n >> 2) & 1), cube.J + ((n >> 1) & 1), cube.K + (n & 1)),
                        &corner.Brick->Value[corner.Local]});
  }
}

// A ring's corners go to the pool only when evaluating them takes long enough to pay for waking the
// workers; the cost of one sample is measured on the rings evaluated here. Either way each corner gets
// the same value, so the choice never changes the mesh.
void TImplicitProcess::EvaluatePending() {
  constexpr double kWorthThePool = 100e-6;  // seconds of evaluation
  const auto count = static_cast<int64_t>(pending_.size());
  if (slots_ > 1 && count >= 2 * slots_ && count * secondsPerSample_ > kWorthThePool) {
    RunSlotted(tasks_, slots_, count, 16, [this](int32_t slot, int64_t first, int64_t end) {
      for (int64_t n = first; n < end; ++n) *pending_[n].Value = Sample(slot, pending_[n].Position);
    });
  } else if (count > 0) {
    const double started = GetTimeSeconds();
    for (TPendingCorner& corner : pending_) *corner.Value = Sample(0, corner.Position);
    secondsPerSample_ = (GetTimeSeconds() - started) / static_cast<double>(count);
  }
  pending_.clear();
}

// Breadth first, one ring of cubes at a time, so that each ring's new corners are evaluated together on
// the pool. The cubes reached are those a depth-first walk reaches: every cube joined to the first
// through faces that the surface crosses (or any face, with AllCubes), within the bounds.
void TImplicitProcess::Walk() {
  // Neighbour offset and the face's four corners.
  struct TFace {
    int Di, Dj, Dk;
    int Corners[4];
  };
  static constexpr TFace kFaces[6] = {{-1, 0, 0, {0, 1, 2, 3}}, {1, 0, 0, {4, 5, 6, 7}},
                                      {0, -1, 0, {0, 1, 4, 5}}, {0, 1, 0, {2, 3, 6, 7}},
                                      {0, 0, -1, {0, 2, 4, 6}}, {0, 0, 1, {1, 3, 5, 7}}};
  Visit({0, 0, 0, 0, bricks_.FindOrAdd(0, 0, 0)});
  EvaluatePending();
  size_t ringStart = 0;
  while (ringStart < cubes_.size()) {
    const size_t ringEnd = cubes_.size();
    for (size_t c = ringStart; c < ringEnd; ++c) {
      TCube& cube = cubes_[c];
      unsigned signs = 0;
      for (int n = 0; n < 8; ++n) {
        const TPointRef corner = CornerOf(cube, n);
        signs |= static_cast<unsigned>(corner.Brick->Value[corner.Local] > 0) << n;
      }
      cube.Signs = static_cast<uint8_t>(signs);
      const TCube here = cube;  // Visit may move the list
      for (const TFace& face : kFaces) {
        const unsigned faceMask = (1u << face.Corners[0]) | (1u << face.Corners[1]) | (1u << face.Corners[2]) |
                                  (1u << face.Corners[3]);
        const unsigned faceSigns = signs & faceMask;
        if (!allCubes_ && (faceSigns == 0 || faceSigns == faceMask)) continue;
        const int32_t i = here.I + face.Di, j = here.J + face.Dj, k = here.K + face.Dk;
        if (std::abs(i) > bounds_ || std::abs(j) > bounds_ || std::abs(k) > bounds_) continue;
        const TPointRef lowest = AddPoint(here, face.Di, face.Dj, face.Dk);
        if (lowest.Brick->State[lowest.Local] & kVisited) continue;
        Visit({i, j, k, 0, lowest.Brick});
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

// Everything a cube contributes, by its sign pattern (bit n: corner n is outside): the lattice edges that
// carry a vertex, each once, and its triangles' corners in the order they are written (each triangle of
// the tetrahedra table reversed: third, second, first, so that it faces outward). An edge is coded
// 8 x its lower cube corner + its direction.
struct TCubeCase {
  uint8_t EdgeCount;
  uint8_t Edges[19];
  uint8_t TriangleCount;
  uint8_t Corners[36];
};

constexpr std::array<TCubeCase, 256> MakeCubeCases() {
  std::array<TCubeCase, 256> cases{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    TCubeCase& c = cases[pattern];
    auto outside = [pattern](int corner) { return ((pattern >> corner) & 1) != 0; };
    for (int t = 0; t < 6; ++t) {
      const int* tet = kTetrahedra[t];
      const int index = outside(tet[0]) << 3 | outside(tet[1]) << 2 | outside(tet[2]) << 1 | outside(tet[3]);
      for (int e = 0; e < 6; ++e) {
        if (outside(tet[kTetEdges[e][0]]) == outside(tet[kTetEdges[e][1]])) continue;
        const auto code = static_cast<uint8_t>(8 * kEdgeTable.Edge[t][e].Lower + kEdgeTable.Edge[t][e].Direction);
        bool known = false;
        for (int k = 0; k < c.EdgeCount; ++k) known = known || c.Edges[k] == code;
        if (!known) c.Edges[c.EdgeCount++] = code;
      }
      for (int n = 0; n < kTetCases[index].Count; ++n) {
        for (int corner = 2; corner >= 0; --corner) {
          const TLatticeEdge& edge = kEdgeTable.Edge[t][kTetCases[index].Edges[n][corner] - 1];
          c.Corners[3 * c.TriangleCount + (2 - corner)] = static_cast<uint8_t>(8 * edge.Lower + edge.Direction);
        }
        ++c.TriangleCount;
      }
    }
  }
  return cases;
}
constexpr std::array<TCubeCase, 256> kCubeCases = MakeCubeCases();
static_assert(kCubeCases[0].TriangleCount == 0 && kCubeCases[255].EdgeCount == 0 && kCubeCases[1].EdgeCount > 0);

// Bit count of a 7-bit mask.
constexpr std::array<uint8_t, 128> kBitCounts = [] {
  std::array<uint8_t, 128> counts{};
  for (int m = 0; m < 128; ++m) counts[m] = static_cast<uint8_t>((m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) +
                                                               ((m >> 3) & 1) + ((m >> 4) & 1) + ((m >> 5) & 1) +
                                                               ((m >> 6) & 1));
  return counts;
}();

// Flags every edge of the cube that carries a vertex; neighbouring cubes on other threads flag the same
// edges, hence the atomic or.
void TImplicitProcess::MarkEdges(const TCube& cube) {
  const TCubeCase& c = kCubeCases[cube.Signs];
  for (int e = 0; e < c.EdgeCount; ++e) {
    const TPointRef lower = CornerOf(cube, c.Edges[e] >> 3);
    std::atomic_ref<uint8_t>(lower.Brick->EdgeMask[lower.Local])
        .fetch_or(static_cast<uint8_t>(1u << (c.Edges[e] & 7)), std::memory_order_relaxed);
  }
}

// The vertex number of a flagged edge: the brick's first, the points before and the directions before.
inline uint32_t VertexOf(const TPointRef& point, int direction) {
  const TBrick& brick = *point.Brick;
  const unsigned below = brick.EdgeMask[point.Local] & ((1u << direction) - 1);
  return static_cast<uint32_t>(brick.FirstVertex + brick.VerticesBefore[point.Local] + kBitCounts[below]);
}

void TImplicitProcess::WriteTriangles(const TCube& cube, uint32_t* indices) {
  const TCubeCase& c = kCubeCases[cube.Signs];
  for (int n = 0; n < 3 * c.TriangleCount; ++n) {
    indices[n] = VertexOf(CornerOf(cube, c.Corners[n] >> 3), c.Corners[n] & 7);
  }
}

// ---- Vertices ----

void TImplicitProcess::NumberVertices(TBrick& brick) {
  int count = 0;
  for (int local = 0; local < kBrickPoints; ++local) {
    brick.VerticesBefore[local] = static_cast<uint16_t>(count);
    count += kBitCounts[brick.EdgeMask[local]];
  }
  brick.VertexCount = count;
}

// Places the vertices of one brick's flagged edges, in the order of their numbers: bisection between the
// end outside and the end inside, then the gradient by forward differences.
void TImplicitProcess::MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh) {
  int32_t vertex = brick.FirstVertex;
  for (int local = 0; local < kBrickPoints; ++local) {
    const unsigned mask = brick.EdgeMask[local];
    if (!mask) continue;
    const int32_t i = brick.X * kBrickSide + (local >> (2 * kBrickBits));
    const int32_t j = brick.Y * kBrickSide + ((local >> kBrickBits) & kBrickMask);
    const int32_t k = brick.Z * kBrickSide + (local & kBrickMask);
    const bool outside = brick.Value[local] > 0;
    for (int d = 0; d < kEdgeDirections; ++d) {
      if (!(mask & (1u << d))) continue;
      // The ends differ in sign, so when this one is not outside the other one is.
      TVector3 p = LatticePosition(i, j, k);
      TVector3 q = LatticePosition(i + kEdgeStep[d][0], j + kEdgeStep[d][1], k + kEdgeStep[d][2]);
      if (!outside) std::swap(p, q);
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
  RunSlotted(tasks_, slots_, cubeCount, 4096, [&](int32_t, int64_t first, int64_t end) {
    for (int64_t c = first; c < end; ++c) MarkEdges(cubes_[c]);
  });
  // Vertex numbers follow the bricks in the order the walk made them, and within a brick the points and
  // directions in order, so they do not depend on which thread placed which vertex.
  RunSlotted(tasks_, slots_, brickCount, 64, [&](int32_t, int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) NumberVertices(*bricks[b]);
  });
  int64_t vertexCount = 0;
  for (const auto& brick : bricks) {
    brick->FirstVertex = static_cast<int32_t>(std::min<int64_t>(vertexCount, INT32_MAX));
    vertexCount += brick->VertexCount;
  }
  std::vector<int64_t> firstIndex(static_cast<size_t>(cubeCount));
  int64_t triangleCount = 0;
  for (int64_t c = 0; c < cubeCount; ++c) {
    firstIndex[c] = 3 * triangleCount;
    triangleCount += kCubeCases[cubes_[c].Signs].TriangleCount;
  }
  // More vertices or triangles than a mesh holds end in the fatal error here.
  mesh->AllocateArrays(vertexCount, triangleCount, false, false);
  RunSlottedDynamic(tasks_, slots_, brickCount, 4, [&](int32_t slot, int64_t b) {
    if (bricks[b]->VertexCount > 0) MakeVertices(slot, *bricks[b], mesh);
  });
  RunSlotted(tasks_, slots_, cubeCount, 4096, [&](int32_t, int64_t first, int64_t end) {
    for (int64_t c = first; c < end; ++c) {
      WriteTriangles(cubes_[c], mesh->Indices + firstIndex[c]);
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
