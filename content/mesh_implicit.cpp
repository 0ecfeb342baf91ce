#include "content/mesh_implicit.h"

#include <vector>

#include "content/implicit_functions.h"
#include "content/polygonizer.h"
#include "framework/registry.h"
#include "framework/tasks.h"
#include "render/random.h"

namespace pel {

namespace {

static_assert(kSampleBatch <= kImplicitBatch);

// Slot s evaluates tree s. A field without script code is one tree that every thread reads; a field with
// script code stores the point being evaluated in its components, so each extra slot gets a copy.
class TFunctionSampler : public TImplicitSampler {
 public:
  TFunctionSampler(TImplicitFunction* field, int32_t slots) {
    trees_.push_back(field);
    shared_ = !field->RunsScript();
    slots_ = slots;
    if (shared_) return;
    for (int32_t s = 1; s < slots; ++s) {
      // Clone redirects references inside the tree, so a copy's code reads the copy's own point.
      auto* copy = static_cast<TImplicitFunction*>(Clone(field, nullptr));
      copy->PrepareFunction();
      trees_.push_back(copy);
    }
  }
  ~TFunctionSampler() override {
    for (size_t s = 1; s < trees_.size(); ++s) delete trees_[s];
  }
  TFunctionSampler(const TFunctionSampler&) = delete;
  TFunctionSampler& operator=(const TFunctionSampler&) = delete;

  float Sample(int32_t slot, float x, float y, float z) override {
    return EvaluateAt(trees_[shared_ ? 0 : slot], x, y, z);
  }
  void SampleMany(int32_t slot, const float* x, const float* y, const float* z, float* out, int n) override {
    EvaluateManyAt(trees_[shared_ ? 0 : slot], x, y, z, out, n);
  }
  int32_t SlotCount() const override { return slots_; }

 private:
  std::vector<TImplicitFunction*> trees_;
  int32_t slots_ = 1;
  bool shared_ = false;
};

}  // namespace

void PolygonizeFunction(TImplicitFunction* field, const TPolygonizerSettings& settings, TTasks* tasks,
                        TMesh* mesh) {
  field->PrepareFunction();
  TFunctionSampler sampler(field, tasks->ProcessorCount);
  Polygonize(sampler, settings, {0, 0, 0}, tasks, mesh);
}

void TMeshImplicit::DeclareProperties(TPelPropertyList* list) {
  TMeshProducer::DeclareProperties(list);
  PEL_PROPERTY(list, Functions, ptComponentList);
  PEL_PROPERTY(list, CellSize, ptScalar)->SetDefault(0.05f);
  PEL_PROPERTY(list, Bounds, ptInteger)->SetDefaultInt(100);
  PEL_PROPERTY(list, AllCubes, ptBoolean);
}

void TMeshImplicit::Produce(TContent*, TPelArrayList* stack) {
  if (!stack) return;
  TMesh* mesh = NewMesh();
  // The start search draws the same numbers on every run, and the project's own sequence goes on after.
  TSeedScope seed(0);
  TImplicitFunction* field = FunctionAt(Functions, 0);
  if (field) {
    TPolygonizerSettings settings;
    settings.CubeSize = CellSize;
    settings.Bounds = Bounds;
    settings.AllCubes = AllCubes != 0;
    PolygonizeFunction(field, settings, GetTasks(), mesh);
  } else {
    // Nothing to polygonize: an empty mesh, as when no surface is found.
    mesh->AllocateArrays(0, 0, false, false);
  }
  stack->Push(mesh);
}

}  // namespace pel
