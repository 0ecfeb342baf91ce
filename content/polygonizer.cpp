// Sections: lattice, tetrahedra and cube cases, bricks, the process, start search, walk, edges and
// vertices, triangles, Polygonize.
#include "content/polygonizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/mesh.h"
#include "content/phased_run.h"
#include "framework/fatal.h"
#include "framework/tasks.h"
#include "platform/platform.h"
#include "render/math.h"
#include "render/random.h"

namespace pel {

namespace {

// ---- Lattice ----

// The lattice is cut into bricks of 8 x 8 x 8 cubes. The walk works brick by brick: inside a brick it
// follows the surface from cube to cube on plain arrays, and the cubes it reaches across a brick face are
// handed to that brick for the next round, so that the bricks of one round are walked on the pool at once.
constexpr int kBrickBits = 3;
constexpr int kBrickSide = 1 << kBrickBits;
constexpr int kBrickMask = kBrickSide - 1;
constexpr int kBrickCubes = kBrickSide * kBrickSide * kBrickSide;
// A brick keeps the values of all the corners of its cubes, its far faces included (9 x 9 x 9): a corner
// on a brick face may be evaluated by both bricks, with the same result, and no brick writes another's.
constexpr int kCornerSide = kBrickSide + 1;
constexpr int kBrickCorners = kCornerSide * kCornerSide * kCornerSide;
// Lattice indices stay within +-2^23 so that brick coordinates pack into 21 bits each.
constexpr int32_t kMaxBounds = (1 << 23) - 2 * kBrickSide;

// The seven lattice edges the tetrahedra use from a point to a lexicographically larger neighbour: the
// three cube edges, the three face diagonals and the cube diagonal of the six-tetrahedra split.
constexpr int kEdgeDirections = 7;
constexpr int kEdgeStep[kEdgeDirections][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1}, {0, 1, -1},
                                               {1, 0, -1}, {1, -1, 0}, {1, 1, -1}};
// In a point's edge mask, bits 0-6 flag its edges that carry a vertex; bit 7 says the point is outside.
constexpr uint8_t kPointOutside = 0x80;

// ---- Tetrahedra and cube cases ----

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
// carry a vertex, each once (coded 8 x its lower cube corner + its direction), and its triangles' corners
// as entries of that edge list, in the order they are written (each triangle of the tetrahedra table
// reversed: third, second, first, so that it faces outward).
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
        const auto code =
            static_cast<uint8_t>(8 * kEdgeTable.Edge[t][e].Lower + kEdgeTable.Edge[t][e].Direction);
        bool known = false;
        for (int k = 0; k < c.EdgeCount; ++k) known = known || c.Edges[k] == code;
        if (!known) c.Edges[c.EdgeCount++] = code;
      }
      for (int n = 0; n < kTetCases[index].Count; ++n) {
        for (int corner = 2; corner >= 0; --corner) {
          const TLatticeEdge& edge = kEdgeTable.Edge[t][kTetCases[index].Edges[n][corner] - 1];
          const auto code = static_cast<uint8_t>(8 * edge.Lower + edge.Direction);
          int entry = 0;
          while (c.Edges[entry] != code) ++entry;
          c.Corners[3 * c.TriangleCount + (2 - corner)] = static_cast<uint8_t>(entry);
        }
        ++c.TriangleCount;
      }
    }
  }
  return cases;
}
constexpr std::array<TCubeCase, 256> kCubeCases = MakeCubeCases();
static_assert(kCubeCases[0].TriangleCount == 0 && kCubeCases[255].EdgeCount == 0 &&
              kCubeCases[1].EdgeCount > 0);

// Bit count of a 7-bit mask.
constexpr std::array<uint8_t, 128> kBitCounts = [] {
  std::array<uint8_t, 128> counts{};
  for (int m = 0; m < 128; ++m)
    counts[m] = static_cast<uint8_t>((m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1) +
                                     ((m >> 4) & 1) + ((m >> 5) & 1) + ((m >> 6) & 1));
  return counts;
}();

// ---- Bricks ----

inline int CubeIndex(int i, int j, int k) {
  return (i << (2 * kBrickBits)) | (j << kBrickBits) | k;
}
inline int CornerIndex(int i, int j, int k) {
  return (i * kCornerSide + j) * kCornerSide + k;
}
inline int NearIndex(int dx, int dy, int dz) {
  return 9 * (dx + 1) + 3 * (dy + 1) + dz + 1;
}

struct TBrick {
  int32_t X, Y, Z;  // brick coordinates: lattice index >> kBrickBits
  // Corner values, valid where Evaluated is set; written only by the thread walking this brick.
  float Value[kBrickCorners];
  uint8_t Evaluated[kBrickCorners];
  // Per cube: visited, and then its sign pattern (bit n: corner n is outside).
  uint8_t Visited[kBrickCubes];
  uint8_t Signs[kBrickCubes];
  // Per lattice point of the brick (its own 8 x 8 x 8): the edge mask, and the vertices of the points
  // before it in the brick.
  uint8_t EdgeMask[kBrickCubes];
  uint16_t VerticesBefore[kBrickCubes];
  // The bricks round this one and itself (NearIndex), as far as they were needed.
  TBrick* Near[27];
  // Cubes handed over by neighbouring bricks, walked in the next round.
  std::vector<uint16_t> Inbox;
  bool Queued;
  // The visited cubes in index order, then the brick's share of the mesh.
  std::vector<uint16_t> Cubes;
  int32_t FirstVertex, VertexCount;
  int64_t FirstIndex, IndexCount;
};
static_assert(kBrickCubes * kEdgeDirections < 65536);

inline uint64_t BrickKey(int32_t bx, int32_t by, int32_t bz) {
  constexpr int32_t kBias = 1 << 20;
  return (static_cast<uint64_t>(bx + kBias) << 42) | (static_cast<uint64_t>(by + kBias) << 21) |
         static_cast<uint64_t>(bz + kBias);
}

// Open-addressing table from brick key to brick; grows when half full. Calling thread only, between
// the rounds of the walk.
class TBrickMap {
 public:
  TBrickMap() { Resize(1024); }

  TBrick* FindOrAdd(int32_t bx, int32_t by, int32_t bz) {
    const uint64_t key = BrickKey(bx, by, bz);
    size_t slot = Hash(key);
    for (; slots_[slot]; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return slots_[slot];
    }
    auto brick = std::make_unique<TBrick>();  // value-initialised: all zero
    brick->X = bx;
    brick->Y = by;
    brick->Z = bz;
    brick->Near[NearIndex(0, 0, 0)] = brick.get();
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

  // The neighbour (dx, dy, dz) of a brick, made and linked when missing.
  TBrick* Neighbour(TBrick* brick, int dx, int dy, int dz) {
    TBrick*& link = brick->Near[NearIndex(dx, dy, dz)];
    if (!link) link = FindOrAdd(brick->X + dx, brick->Y + dy, brick->Z + dz);
    return link;
  }

  // Every brick, in the order of their coordinates (so in an order that does not depend on the walk).
  std::vector<TBrick*> Sorted() const {
    std::vector<TBrick*> sorted;
    sorted.reserve(bricks_.size());
    for (const auto& b : bricks_) sorted.push_back(b.get());
    std::sort(sorted.begin(), sorted.end(), [](const TBrick* a, const TBrick* b) {
      return BrickKey(a->X, a->Y, a->Z) < BrickKey(b->X, b->Y, b->Z);
    });
    return sorted;
  }
  size_t Count() const { return bricks_.size(); }
  TBrick* At(size_t index) const { return bricks_[index].get(); }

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

// A lattice point given by a brick and a point of its 9 x 9 x 9 corner grid, as the brick that owns it and
// its index there (bricks own their own 8 x 8 x 8 points). The neighbour links must exist.
struct TPointRef {
  TBrick* Brick;
  int Local;
};
inline TPointRef OwnerOf(const TBrick& brick, int i, int j, int k) {
  return {brick.Near[NearIndex(i >> kBrickBits, j >> kBrickBits, k >> kBrickBits)],
          CubeIndex(i & kBrickMask, j & kBrickMask, k & kBrickMask)};
}

// A cube handed across a brick face: the brick it came from, the neighbour's direction and the cube there.
struct THandOver {
  TBrick* From;
  int8_t Dx, Dy, Dz;
  uint16_t Cube;
};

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
        handOvers_(static_cast<size_t>(slots_)) {}

  bool FindStart(const TVector3& near);
  // Walks the surface and fills the mesh, in one chain of phases on the pool.
  void Build(TMesh* mesh);

 private:
  float Sample(int32_t slot, const TVector3& p) { return field_.Sample(slot, p.x, p.y, p.z); }
  TVector3 LatticePosition(int32_t i, int32_t j, int32_t k) const {
    return {start_.x + (static_cast<float>(i) - 0.5f) * cubeSize_,
            start_.y + (static_cast<float>(j) - 0.5f) * cubeSize_,
            start_.z + (static_cast<float>(k) - 0.5f) * cubeSize_};
  }
  bool FindPoint(bool positive, const TVector3& near, TVector3& found);
  TVector3 Converge(int32_t slot, TVector3 pos, TVector3 neg, int steps);
  float CornerValue(int32_t slot, TBrick& brick, int i, int j, int k);
  void WalkBrick(int32_t slot, TBrick& brick);
  void HandOver(std::vector<TBrick*>& next);
  void WalkRounds();
  void LinkForward();
  void StartMesh();
  void FinishNumbering();
  void MarkEdges(TBrick& brick);
  void NumberVertices(TBrick& brick);
  void MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh);
  void WriteTriangles(TBrick& brick, uint32_t* indices);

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
  std::vector<std::vector<THandOver>> handOvers_;  // per slot, filled during a round
  std::atomic<int64_t> cubeCount_{0};
  TPhasedRun phases_;
  std::vector<TBrick*> round_;  // the bricks walked in the current round
  double secondsPerBrick_ = 0;
  std::vector<TBrick*> sorted_;  // every brick in coordinate order, once the walk is done
  TMesh* mesh_ = nullptr;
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

float TImplicitProcess::CornerValue(int32_t slot, TBrick& brick, int i, int j, int k) {
  const int corner = CornerIndex(i, j, k);
  if (!brick.Evaluated[corner]) {
    brick.Value[corner] = Sample(
        slot, LatticePosition(brick.X * kBrickSide + i, brick.Y * kBrickSide + j, brick.Z * kBrickSide + k));
    brick.Evaluated[corner] = 1;
  }
  return brick.Value[corner];
}

// Follows the surface from the brick's handed-over cubes to every cube of the brick it reaches; the
// cubes reached across a face are handed over to the neighbour. One thread per brick at a time.
void TImplicitProcess::WalkBrick(int32_t slot, TBrick& brick) {
  // Neighbour offset and the face's four corners, as a mask of corner bits.
  struct TFace {
    int Di, Dj, Dk;
    unsigned Corners;
  };
  static constexpr TFace kFaces[6] = {{-1, 0, 0, 0x0F}, {1, 0, 0, 0xF0},  {0, -1, 0, 0x33},
                                      {0, 1, 0, 0xCC},  {0, 0, -1, 0x55}, {0, 0, 1, 0xAA}};
  std::vector<uint16_t> stack;
  stack.swap(brick.Inbox);
  std::vector<THandOver>& out = handOvers_[static_cast<size_t>(slot)];
  int64_t visited = 0;
  while (!stack.empty()) {
    const int cube = stack.back();
    stack.pop_back();
    if (brick.Visited[cube]) continue;
    brick.Visited[cube] = 1;
    ++visited;
    const int i = cube >> (2 * kBrickBits), j = (cube >> kBrickBits) & kBrickMask, k = cube & kBrickMask;
    unsigned signs = 0;
    for (int n = 0; n < 8; ++n) {
      signs |= static_cast<unsigned>(
                   CornerValue(slot, brick, i + ((n >> 2) & 1), j + ((n >> 1) & 1), k + (n & 1)) > 0)
               << n;
    }
    brick.Signs[cube] = static_cast<uint8_t>(signs);
    for (const TFace& face : kFaces) {
      const unsigned faceSigns = signs & face.Corners;
      if (!allCubes_ && (faceSigns == 0 || faceSigns == face.Corners)) continue;
      const int ni = i + face.Di, nj = j + face.Dj, nk = k + face.Dk;
      if (std::abs(brick.X * kBrickSide + ni) > bounds_ || std::abs(brick.Y * kBrickSide + nj) > bounds_ ||
          std::abs(brick.Z * kBrickSide + nk) > bounds_) {
        continue;
      }
      const int dx = ni >> kBrickBits, dy = nj >> kBrickBits, dz = nk >> kBrickBits;
      const auto next = static_cast<uint16_t>(CubeIndex(ni & kBrickMask, nj & kBrickMask, nk & kBrickMask));
      if (dx == 0 && dy == 0 && dz == 0) {
        if (!brick.Visited[next]) stack.push_back(next);
      } else {
        out.push_back(
            {&brick, static_cast<int8_t>(dx), static_cast<int8_t>(dy), static_cast<int8_t>(dz), next});
      }
    }
  }
  if (cubeCount_.fetch_add(visited) + visited > maxCubes_) {
    FatalError(("Implicit mesh too large: the surface crosses more than " + std::to_string(maxCubes_) +
                " cells; use a larger CellSize or smaller Bounds")
                   .c_str());
  }
}

// Between rounds: delivers the cubes handed across brick faces and lists the bricks that received any.
void TImplicitProcess::HandOver(std::vector<TBrick*>& next) {
  next.clear();
  for (std::vector<THandOver>& out : handOvers_) {
    for (const THandOver& h : out) {
      TBrick* target = bricks_.Neighbour(h.From, h.Dx, h.Dy, h.Dz);
      if (target->Visited[h.Cube]) continue;
      target->Inbox.push_back(h.Cube);
      if (!target->Queued) {
        target->Queued = true;
        next.push_back(target);
      }
    }
    out.clear();
  }
  for (TBrick* brick : next) brick->Queued = false;
}

// The cubes reached are those a walk from cube to cube reaches: every cube joined to the first through
// faces that the surface crosses (or any face, with AllCubes), within the bounds, whatever the order.
// Rounds of bricks are walked here, by the one thread that runs between phases, while that is quicker
// than a phase on the pool would be (waking threads and waiting for the slowest costs more than a round
// of cheap bricks): the cost of a brick is measured on the rounds walked here. A round worth the pool is
// one phase. Either way every brick ends the same.
void TImplicitProcess::WalkRounds() {
  constexpr double kWorthThePool = 1e-3;  // seconds of work in a round
  for (;;) {
    if (round_.empty()) {
      StartMesh();
      return;
    }
    const auto count = static_cast<int64_t>(round_.size());
    if (slots_ > 1 && count > 1 && static_cast<double>(count) * secondsPerBrick_ > kWorthThePool) {
      phases_.SetPhase(
          count, 1, [this](int32_t slot, int64_t b) { WalkBrick(slot, *round_[b]); },
          [this] {
            HandOver(round_);
            WalkRounds();
          });
      return;
    }
    // Nothing else samples the field between phases, so slot 0 is free.
    const double started = GetTimeSeconds();
    for (TBrick* brick : round_) WalkBrick(0, *brick);
    secondsPerBrick_ = (GetTimeSeconds() - started) / static_cast<double>(count);
    HandOver(round_);
  }
}

void TImplicitProcess::Build(TMesh* mesh) {
  mesh_ = mesh;
  TBrick* first = bricks_.FindOrAdd(0, 0, 0);
  first->Inbox.push_back(0);
  round_ = {first};
  WalkRounds();
  phases_.Run(tasks_, slots_);
}

// ---- Edges and vertices ----

// Links every brick with visited cubes to its forward neighbours, which own the lattice points on its
// far faces (and so the edges that start there).
void TImplicitProcess::LinkForward() {
  const size_t count = bricks_.Count();
  for (size_t b = 0; b < count; ++b) {
    TBrick* brick = bricks_.At(b);
    if (std::find(std::begin(brick->Visited), std::end(brick->Visited), 1) == std::end(brick->Visited))
      continue;
    for (int n = 1; n < 8; ++n) bricks_.Neighbour(brick, (n >> 2) & 1, (n >> 1) & 1, n & 1);
  }
}

// Lists the brick's visited cubes and flags every edge of theirs that carries a vertex, in whichever
// brick owns it: neighbouring bricks on other threads flag the same points, hence the atomic or.
void TImplicitProcess::MarkEdges(TBrick& brick) {
  for (int cube = 0; cube < kBrickCubes; ++cube) {
    if (!brick.Visited[cube]) continue;
    brick.Cubes.push_back(static_cast<uint16_t>(cube));
    const unsigned signs = brick.Signs[cube];
    const TCubeCase& c = kCubeCases[signs];
    brick.IndexCount += 3 * c.TriangleCount;
    const int i = cube >> (2 * kBrickBits), j = (cube >> kBrickBits) & kBrickMask, k = cube & kBrickMask;
    for (int e = 0; e < c.EdgeCount; ++e) {
      const int lower = c.Edges[e] >> 3;
      const TPointRef point = OwnerOf(brick, i + ((lower >> 2) & 1), j + ((lower >> 1) & 1), k + (lower & 1));
      const auto bits =
          static_cast<uint8_t>((1u << (c.Edges[e] & 7)) | (((signs >> lower) & 1) ? kPointOutside : 0));
      std::atomic_ref<uint8_t>(point.Brick->EdgeMask[point.Local]).fetch_or(bits, std::memory_order_relaxed);
    }
  }
}

void TImplicitProcess::NumberVertices(TBrick& brick) {
  int count = 0;
  for (int local = 0; local < kBrickCubes; ++local) {
    brick.VerticesBefore[local] = static_cast<uint16_t>(count);
    count += kBitCounts[brick.EdgeMask[local] & 0x7F];
  }
  brick.VertexCount = count;
}

// Places the vertices of one brick's flagged edges, in the order of their numbers: bisection from the end
// outside towards the end inside, then the gradient by forward differences. The vertices go through the
// field in batches, each bisection step and each difference for the whole batch at once.
void TImplicitProcess::MakeVertices(int32_t slot, TBrick& brick, TMesh* mesh) {
  struct TBatch {
    float PosX[kSampleBatch], PosY[kSampleBatch], PosZ[kSampleBatch];
    float NegX[kSampleBatch], NegY[kSampleBatch], NegZ[kSampleBatch];
    float X[kSampleBatch], Y[kSampleBatch], Z[kSampleBatch], V[kSampleBatch], F0[kSampleBatch];
    int Count = 0;
  } b;
  int32_t vertex = brick.FirstVertex;
  auto flush = [&] {
    const int n = b.Count;
    for (int step = 0;; ++step) {
      for (int i = 0; i < n; ++i) {
        b.X[i] = (b.PosX[i] + b.NegX[i]) * 0.5f;
        b.Y[i] = (b.PosY[i] + b.NegY[i]) * 0.5f;
        b.Z[i] = (b.PosZ[i] + b.NegZ[i]) * 0.5f;
      }
      if (step == 4) break;
      field_.SampleMany(slot, b.X, b.Y, b.Z, b.V, n);
      for (int i = 0; i < n; ++i) {
        const bool outside = b.V[i] > 0;
        (outside ? b.PosX : b.NegX)[i] = b.X[i];
        (outside ? b.PosY : b.NegY)[i] = b.Y[i];
        (outside ? b.PosZ : b.NegZ)[i] = b.Z[i];
      }
    }
    // b.X, b.Y, b.Z now hold the vertices; PosX etc. are free for the shifted points.
    field_.SampleMany(slot, b.X, b.Y, b.Z, b.F0, n);
    TVector3* normals = mesh->Normals + vertex;
    for (int axis = 0; axis < 3; ++axis) {
      for (int i = 0; i < n; ++i) {
        b.PosX[i] = b.X[i] + (axis == 0 ? delta_ : 0.0f);
        b.PosY[i] = b.Y[i] + (axis == 1 ? delta_ : 0.0f);
        b.PosZ[i] = b.Z[i] + (axis == 2 ? delta_ : 0.0f);
      }
      field_.SampleMany(slot, b.PosX, b.PosY, b.PosZ, b.V, n);
      for (int i = 0; i < n; ++i) (&normals[i].x)[axis] = b.V[i] - b.F0[i];
    }
    for (int i = 0; i < n; ++i) {
      NormalizeVector3(normals[i]);
      mesh->Vertices[vertex + i] = {b.X[i], b.Y[i], b.Z[i]};
    }
    vertex += n;
    b.Count = 0;
  };
  for (int local = 0; local < kBrickCubes; ++local) {
    const unsigned mask = brick.EdgeMask[local];
    if (!(mask & 0x7F)) continue;
    const int32_t i = brick.X * kBrickSide + (local >> (2 * kBrickBits));
    const int32_t j = brick.Y * kBrickSide + ((local >> kBrickBits) & kBrickMask);
    const int32_t k = brick.Z * kBrickSide + (local & kBrickMask);
    for (int d = 0; d < kEdgeDirections; ++d) {
      if (!(mask & (1u << d))) continue;
      TVector3 p = LatticePosition(i, j, k);
      TVector3 q = LatticePosition(i + kEdgeStep[d][0], j + kEdgeStep[d][1], k + kEdgeStep[d][2]);
      // The ends differ in sign, so when this one is not outside the other one is.
      if (!(mask & kPointOutside)) std::swap(p, q);
      b.PosX[b.Count] = p.x;
      b.PosY[b.Count] = p.y;
      b.PosZ[b.Count] = p.z;
      b.NegX[b.Count] = q.x;
      b.NegY[b.Count] = q.y;
      b.NegZ[b.Count] = q.z;
      if (++b.Count == kSampleBatch) flush();
    }
  }
  if (b.Count > 0) flush();
}

// ---- Triangles ----

// The vertex number of a flagged edge: the brick's first, the points before and the directions before.
inline uint32_t VertexOf(const TPointRef& point, int direction) {
  const TBrick& brick = *point.Brick;
  const unsigned below = brick.EdgeMask[point.Local] & ((1u << direction) - 1);
  return static_cast<uint32_t>(brick.FirstVertex + brick.VerticesBefore[point.Local] + kBitCounts[below]);
}

void TImplicitProcess::WriteTriangles(TBrick& brick, uint32_t* indices) {
  for (const uint16_t cube : brick.Cubes) {
    const TCubeCase& c = kCubeCases[brick.Signs[cube]];
    const int i = cube >> (2 * kBrickBits), j = (cube >> kBrickBits) & kBrickMask, k = cube & kBrickMask;
    uint32_t vertices[19];
    for (int e = 0; e < c.EdgeCount; ++e) {
      const int lower = c.Edges[e] >> 3;
      vertices[e] = VertexOf(OwnerOf(brick, i + ((lower >> 2) & 1), j + ((lower >> 1) & 1), k + (lower & 1)),
                             c.Edges[e] & 7);
    }
    for (int n = 0; n < 3 * c.TriangleCount; ++n) *indices++ = vertices[c.Corners[n]];
  }
}

// Vertices are numbered brick by brick in the order of the bricks' coordinates, then by point and
// direction; triangles follow the bricks in the same order and their cubes in index order. Neither
// depends on the walk's order or on which thread did what.
void TImplicitProcess::StartMesh() {
  LinkForward();
  sorted_ = bricks_.Sorted();
  const auto count = static_cast<int64_t>(sorted_.size());
  phases_.SetPhase(
      count, 8, [this](int32_t, int64_t b) { MarkEdges(*sorted_[b]); },
      [this, count] {
        phases_.SetPhase(
            count, 8, [this](int32_t, int64_t b) { NumberVertices(*sorted_[b]); },
            [this] { FinishNumbering(); });
      });
}

void TImplicitProcess::FinishNumbering() {
  int64_t vertexCount = 0, indexCount = 0;
  for (TBrick* brick : sorted_) {
    brick->FirstVertex = static_cast<int32_t>(std::min<int64_t>(vertexCount, INT32_MAX));
    brick->FirstIndex = indexCount;
    vertexCount += brick->VertexCount;
    indexCount += brick->IndexCount;
  }
  // More vertices or triangles than a mesh holds end in the fatal error here.
  mesh_->AllocateArrays(vertexCount, indexCount / 3, false, false);
  phases_.SetPhase(
      static_cast<int64_t>(sorted_.size()), 2,
      [this](int32_t slot, int64_t b) {
        MakeVertices(slot, *sorted_[b], mesh_);
        WriteTriangles(*sorted_[b], mesh_->Indices + sorted_[b]->FirstIndex);
      },
      nullptr);
}

}  // namespace

void TImplicitSampler::SampleMany(int32_t slot, const float* x, const float* y, const float* z, float* out,
                                  int n) {
  for (int i = 0; i < n; ++i) out[i] = Sample(slot, x[i], y[i], z[i]);
}

// ---- Polygonize ----

void Polygonize(TImplicitSampler& field, const TPolygonizerSettings& settings, const TVector3& near,
                TTasks* tasks, TMesh* mesh) {
  auto process = std::make_unique<TImplicitProcess>(field, settings, tasks);
  if (!process->FindStart(near)) {
    mesh->AllocateArrays(0, 0, false, false);
    return;
  }
  process->Build(mesh);
}

}  // namespace pel
