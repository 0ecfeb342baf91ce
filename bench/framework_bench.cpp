// Project loading and subtree copies: the reader over a generated block of 100,000 components (a memcpy
// of the same bytes gives the scale of a plain copy), and Clone of a 1,000-component subtree.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/command.h"
#include "framework/reader.h"
#include "framework/register.h"
#include "framework/registry.h"
#include "framework/text.h"
#include "framework/writer.h"

namespace pel {
namespace {

// A component with the value types most project components carry.
class TBenchItem : public TPelComponent {
 public:
  // The fields have no initialisers and this class has no constructor; MakeTree still adds to
  // Children straight after CreateComponent, so it relies on creation to have set up that list.
  void DeclareProperties(TPelPropertyList* list) override {
    TPelComponent::DeclareProperties(list);
    PEL_PROPERTY(list, Position, ptVector3);
    PEL_PROPERTY(list, Scale, ptFloat)->SetDefault(1.0f);
    PEL_PROPERTY(list, Color, ptColor)->SetDefaultColor(1, 1, 1, 1);
    PEL_PROPERTY(list, Name, ptString);
    PEL_PROPERTY(list, Count, ptInteger);
    PEL_PROPERTY(list, Visible, ptBoolean)->SetDefaultBool(true);
    PEL_PROPERTY(list, Target, ptComponentRef);
    PEL_PROPERTY(list, Children, ptComponentList);
  }
  TVector3 Position;
  float Scale;
  TColorRGBA Color;
  char* Name;
  int32_t Count;
  uint8_t Visible;
  TPelComponent* Target;
  TPelComponentList* Children;
};

constexpr uint8_t kBenchItemId = kTestClassIdFirst + 120;

// The static local runs the registration on the first call only. The library may call a benchmark
// function several times while it settles the iteration count, so each benchmark can call this
// freely.
void RegisterOnce() {
  static bool done = [] {
    RegisterFrameworkClasses();
    RegisterClass<TBenchItem>(kBenchItemId, "TBenchItem");
    return true;
  }();
  (void)done;
}

// A root group of groups of items, some with children of their own and some referring to a neighbour.
TPelComponent* MakeTree(int components) {
  auto* root = CreateComponent<TLogicalGroup>();
  // The root counts as a component, so the finished tree has exactly the requested number when
  // that is at least 1.
  int made = 1;
  int index = 0;
  while (made < components) {
    auto* group = CreateComponent<TLogicalGroup>(root->Children);
    ++made;
    TBenchItem* previous = nullptr;
    // A full group takes 1,021 components: itself, 1,000 items and 20 nested children. A request
    // for 1,000 gives one group with 978 items and 20 children. index runs on across groups, while
    // i restarts.
    for (int i = 0; i < 1000 && made < components; ++i, ++index) {
      auto* item = CreateComponent<TBenchItem>(group->Children);
      ++made;
      item->Position = {float(index), float(index % 7), -float(index % 13)};
      if (index % 3 == 0) item->Scale = 0.5f;
      if (index % 5 == 0) item->Color = {0.2f, 0.4f, 0.6f, 1.0f};
      if (index % 10 == 0) item->Name = CopyProjectText("item name", 9);
      item->Count = index;
      // The target is the item made just before, in the same group: item 4 refers to item 3, but
      // item 1000 opens a new group and refers to nothing.
      if (index % 4 == 0 && previous) item->Target = previous;
      // The count is tested again because the item just made may have been the last one allowed.
      if (index % 50 == 0 && made < components) {
        CreateComponent<TBenchItem>(item->Children)->Count = 1;
        ++made;
      }
      previous = item;
    }
  }
  return root;
}

std::vector<uint8_t> MakeBlock(int components) {
  std::unique_ptr<TPelComponent> tree(MakeTree(components));
  std::vector<uint8_t> block;
  TPelBinaryWriter().Write(tree.get(), block, nullptr);
  return block;
}

void BM_LoadProject(benchmark::State& state) {
  RegisterOnce();
  const int components = static_cast<int>(state.range(0));
  const std::vector<uint8_t> block = MakeBlock(components);
  for (auto _ : state) {
    std::unique_ptr<TPelComponent> root(ReadProjectBlock(block.data(), block.size(), nullptr));
    benchmark::DoNotOptimize(root.get());
    // Teardown is kept off the clock. The components are deleted before the project data is
    // released, so none of them outlives it.
    state.PauseTiming();
    root.reset();
    ReleaseProjectData();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * components);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
  state.counters["block_bytes"] = static_cast<double>(block.size());
}
BENCHMARK(BM_LoadProject)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same bytes copied with memcpy: the floor any loader is measured against.
void BM_MemcpyProjectBytes(benchmark::State& state) {
  RegisterOnce();
  const std::vector<uint8_t> block = MakeBlock(static_cast<int>(state.range(0)));
  // Allocated once, outside the loop, so that only the copying is timed.
  std::vector<uint8_t> copy(block.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), block.data(), block.size());
    // Nothing reads the copy, so this barrier is there to keep the compiler from dropping the
    // writes as dead.
    benchmark::ClobberMemory();
  }
  // Counted in components, as in BM_LoadProject, so the two item rates compare directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_MemcpyProjectBytes)->Arg(100000);

void BM_CloneSubtree(benchmark::State& state) {
  RegisterOnce();
  const int components = static_cast<int>(state.range(0));
  // One source tree serves every iteration; only the copies are deleted, with the timer paused.
  std::unique_ptr<TPelComponent> tree(MakeTree(components));
  for (auto _ : state) {
    std::unique_ptr<TPelComponent> copy(Clone(tree.get(), nullptr));
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_CloneSubtree)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pel
