// The VM benchmark kernels as code lists, laid out the way the authoring tool compiles the loops:
// the test at the top, an unconditional jump back at the bottom. Shared by the benchmarks and by the
// tests that check the two run paths agree on them.
#pragma once

#include "framework/registry.h"
#include "vm/builtins.h"
#include "vm/code_builder.h"
#include "vm/library.h"
#include "vm/user_class.h"
#include "vm/variables.h"

namespace pel::bench {

// A component with two float fields (PropNumber 1 and 2).
class TBenchBody : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override {
    TPelComponent::DeclareProperties(list);
    PEL_PROPERTY(list, X, ptFloat);
    PEL_PROPERTY(list, VX, ptFloat);
  }
  float X = 0;
  float VX = 0;
};

// Emits `while (local[counter] < n) { body(); local[counter] += 1; }`.
template <class Body>
void CountedLoop(Code& c, int32_t counter, int32_t n, Body body) {
  int32_t top = c.Here();
  c.Load(counter).ConstI(n);
  int32_t exit = c.Here();
  c.Jump(jcGreaterEqual, 0);
  body();
  c.Load(counter).ConstI(1).OpI(opIntAdd).Store(counter);
  c.Always(Code::Distance(c.Here(), top));
  c.Patch(exit, c.Here());
}

// a = 1; b = 0.5; for i < n: a = a * 0.999 + b; yields a.
inline void BuildFloatLoop(TPelComponentList* list, int32_t n) {
  Code c(list);
  c.Frame(3).ConstF(1.0f).Store(0).ConstF(0.5f).Store(1).ConstI(0).Store(2);
  CountedLoop(c, 2, n, [&] { c.Load(0).ConstF(0.999f).OpF(opFloatMul).Load(1).OpF(opFloatAdd).Store(0); });
  c.Return(true, true, 0);
}

// s = 0; for i < n: if (i and 1) == 0 then s = s + i else s = s xor i; yields s.
inline void BuildIntLoop(TPelComponentList* list, int32_t n) {
  Code c(list);
  c.Frame(2).ConstI(0).Store(0).ConstI(0).Store(1);
  CountedLoop(c, 1, n, [&] {
    c.Load(1).ConstI(1).OpI(opIntAnd).ConstI(0);
    int32_t toElse = c.Here();
    c.Jump(jcNotEqual, 0).Load(0).Load(1).OpI(opIntAdd).Store(0);
    int32_t toEnd = c.Here();
    c.Always(0);
    c.Patch(toElse, c.Here());
    c.Load(0).Load(1).OpI(opIntXor).Store(0);
    c.Patch(toEnd, c.Here());
  });
  c.Return(true, true, 0);
}

// for i < n: body.X = body.X + body.VX (through the property-access instructions); yields nothing.
inline void BuildPropertyLoop(TPelComponentList* list, TPelComponent* body, int32_t n) {
  Code c(list);
  c.Frame(1).ConstI(0).Store(0);
  CountedLoop(c, 0, n, [&] {
    c.PropertyAddress(body, 1).PropertyValue(body, 1).PropertyValue(body, 2).OpF(opFloatAdd).Assign4();
  });
  c.Return(true, false, 0);
}

// fib(n) as a library function at entry 0; the list calls fib(n) and yields the result.
inline void BuildFib(TPelLibrary* lib, TPelComponentList* list, int32_t n) {
  Code f(lib->Code);
  f.Frame(1).Load(-3).ConstI(2);
  int32_t test = f.Here();
  f.Jump(jcGreaterEqual, 0).Load(-3).Store(0);
  int32_t skip = f.Here();
  f.Always(0);
  f.Patch(test, f.Here());
  f.Load(-3).ConstI(1).OpI(opIntSub).Call(lib, 0).Load(-3).ConstI(2).OpI(opIntSub).Call(lib, 0);
  f.OpI(opIntAdd).Store(0);
  f.Patch(skip, f.Here());
  f.Return(true, true, 1);
  Code(list).Frame(1).ConstI(n).Call(lib, 0).StoreAndReturnValue();
}

// A 64-element integer array component, zeroed.
inline TDefineArray* NewIntArray64() {
  auto* a = CreateComponent<TDefineArray>(nullptr);
  a->DataType = dtInt;
  a->Size1 = 64;
  return a;
}

// s = 0; for i < n: a[i and 63] = a[i and 63] + 1; s = s xor a[(i + 1) and 63]; yields s.
inline void BuildArrayLoop(TPelComponentList* list, TDefineArray* a, int32_t n) {
  Code c(list);
  c.Frame(2).ConstI(0).Store(0).ConstI(0).Store(1);
  CountedLoop(c, 1, n, [&] {
    c.Load(1).ConstI(63).OpI(opIntAnd).LoadComponent(a).ArrayElement();
    c.Load(1).ConstI(63).OpI(opIntAnd).LoadComponent(a).ArrayElement().Misc(moLoad32);
    c.ConstI(1).OpI(opIntAdd).Assign4();
    c.Load(0).Load(1).ConstI(1).OpI(opIntAdd).ConstI(63).OpI(opIntAnd).LoadComponent(a).ArrayElement();
    c.Misc(moLoad32).OpI(opIntXor).Store(0);
  });
  c.Return(true, true, 0);
}

// A user class with two float fields, x at offset 0 and vx at offset 4, and no initialiser.
inline TUserClass* NewPointClass() {
  auto* c = CreateComponent<TUserClass>(nullptr);
  c->InstanceSize = 8;
  c->InitializerEntry = -1;
  return c;
}

// o = new point; o.vx = 0.5; for i < n: o.x = o.x + o.vx; yields o.x.
inline void BuildObjectLoop(TPelComponentList* list, TUserClass* point, int32_t n) {
  Code c(list);
  c.Frame(3).NewInstance(point).Store(1).FieldAddress(1, 4).ConstF(0.5f).Assign4().ConstI(0).Store(2);
  CountedLoop(c, 2, n,
              [&] { c.FieldAddress(1, 0).FieldValue(1, 0).FieldValue(1, 4).OpF(opFloatAdd).Assign4(); });
  c.FieldValue(1, 0).Store(0).Return(true, true, 0);
}

// x = 0; s = 0; for i < n: x = x + 0.001; s = s + clamp(abs(sin(x)), 0.1, 0.9); yields s.
inline void BuildMathLoop(TPelComponentList* list, int32_t n) {
  Code c(list);
  c.Frame(3).ConstF(0).Store(0).ConstF(0).Store(1).ConstI(0).Store(2);
  CountedLoop(c, 2, n, [&] {
    c.Load(1).ConstF(0.001f).OpF(opFloatAdd).Store(1);
    c.Load(0).Load(1).Builtin(kFnSin).Builtin(kFnAbs).ConstF(0.1f).ConstF(0.9f).Builtin(kFnClamp);
    c.OpF(opFloatAdd).Store(0);
  });
  c.Return(true, true, 0);
}

// t = ""; for i < n: t = t + intToText(i); when length(t) > 100, t = "" again; yields length(t).
inline void BuildTextLoop(TPelComponentList* list, int32_t n) {
  Code c(list);
  c.Frame(3).Misc(moPushNull).Store(1).ConstI(0).Store(2);
  CountedLoop(c, 2, n, [&] {
    c.Load(1).Load(2).Builtin(kFnIntToText).Concat().Store(1);
    c.Load(1).Builtin(kFnTextLength).ConstI(100);
    int32_t keep = c.Here();
    c.Jump(jcLessEqual, 0).Misc(moPushNull).Store(1);
    c.Patch(keep, c.Here());
  });
  c.Load(1).Builtin(kFnTextLength).Store(0).Return(true, true, 0);
}

}  // namespace pel::bench
