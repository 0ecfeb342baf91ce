/*
 * Runs the numeric, text, input, time, thread and reference-returning built-ins of compiled
 * scripts: each Execute switches on FunctionKind, pops the operands from the environment's value
 * stack, calls a plain helper or an entry of the host table, and pushes the result if there is
 * one. The two switches list disjoint kinds, and a kind that a switch does not list leaves the
 * stack as it was. A case pops its operands even when the host entry it needs is null, so the
 * stack depth after a call does not depend on the host.
 */
#include "vm/builtins.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/registry.h"
#include "render/math.h"
#include "render/noise.h"
#include "render/random.h"
#include "vm/builtins_arrays.h"
#include "vm/builtins_host.h"
#include "vm/builtins_math.h"
#include "vm/builtins_text.h"
#include "vm/run_control.h"

namespace pel {

// The call classes inherit this declaration, so the byte loaded here is what their switches select
// on.
void TExpFuncCallBase::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, FunctionKind, ptByte);
}

namespace {

// A viewport from the host, or one of no pixels (which converts every pixel to the corner) without it.
TViewport CurrentViewport() {
  const TBuiltinHost& host = BuiltinHost();
  return host.GetViewport ? host.GetViewport() : TViewport{};
}

void PushInt(TExecEnv* env, int32_t value) {
  // The cast keeps the bit pattern: -1 is pushed as 0xFFFFFFFF.
  PushInt32(env, static_cast<uint32_t>(value));
}

}  // namespace

void TExpFuncCall::Execute(TExecEnv* env) {
  // Pops the function's arguments (last first); pushes its 32-bit result, if it has one.
  const TBuiltinHost& host = BuiltinHost();
  switch (FunctionKind) {
    case kFnSin:
      PushFloat(env, BuiltinSin(PopFloat(env)));
      break;
    case kFnSqrt:
      PushFloat(env, BuiltinSqrt(PopFloat(env)));
      break;
    case kFnCos:
      PushFloat(env, BuiltinCos(PopFloat(env)));
      break;
    case kFnAbs:
      PushFloat(env, BuiltinAbs(PopFloat(env)));
      break;
    case kFnRandom:
      PushFloat(env, RandomFloat());
      break;
    case kFnFrac:
      PushFloat(env, BuiltinFrac(PopFloat(env)));
      break;
    case kFnExp:
      PushFloat(env, BuiltinExp(PopFloat(env)));
      break;
    case kFnTan:
      PushFloat(env, Tangent(PopFloat(env)));
      break;
    case kFnCeil:
      PushFloat(env, Ceil(PopFloat(env)));
      break;
    case kFnFloor:
      PushFloat(env, Floor(PopFloat(env)));
      break;
    case kFnAcos:
      PushFloat(env, ArcCos(PopFloat(env)));
      break;
    case kFnAsin:
      PushFloat(env, ArcSin(PopFloat(env)));
      break;
    case kFnLog2:
      PushFloat(env, Log2(PopFloat(env)));
      break;
    case kFnRound:
      // Unlike Ceil and Floor above, which push floats, this pushes a 32-bit integer, so the code
      // that follows must treat the result as one.
      PushInt(env, BuiltinRound(PopFloat(env)));
      break;
    case kFnRandomSpread: {
      // Each pop has its own statement because C++ does not fix the order in which call arguments
      // are evaluated: two pops inside one call could swap center and spread.
      float spread = PopFloat(env);
      float center = PopFloat(env);
      PushFloat(env, BuiltinRandomSpread(center, spread));
      break;
    }
    case kFnAtan2: {
      float x = PopFloat(env);
      float y = PopFloat(env);
      PushFloat(env, ArcTan2(y, x));
      break;
    }
    case kFnSimplexNoise2: {
      float y = PopFloat(env);
      float x = PopFloat(env);
      PushFloat(env, SimplexNoise2(x, y));
      break;
    }
    case kFnSimplexNoise3: {
      float z = PopFloat(env);
      float y = PopFloat(env);
      float x = PopFloat(env);
      PushFloat(env, SimplexNoise3(x, y, z));
      break;
    }
    case kFnClamp: {
      // With 5, 0 and 3 pushed in that order, the pops give high = 3, low = 0 and x = 5, and the
      // call is Clamp(5, 0, 3).
      float high = PopFloat(env);
      float low = PopFloat(env);
      float x = PopFloat(env);
      PushFloat(env, Clamp(x, low, high));
      break;
    }
    case kFnPow: {
      float exponent = PopFloat(env);
      float base = PopFloat(env);
      PushFloat(env, Power(base, exponent));
      break;
    }
    case kFnCenterCursor:
      if (host.CenterPointer) host.CenterPointer();
      break;
    case kFnSwapRandomSeed:
      PushFloat(env, BuiltinSwapRandomSeed(PopFloat(env)));
      break;
    case kFnRequestExit:
      if (host.RequestExit) host.RequestExit();
      break;
    case kFnJoystickAxis: {
      int32_t axis = PopInt(env);
      int32_t joystick = PopInt(env);
      PushFloat(env, host.JoyAxis ? host.JoyAxis(joystick, axis) : 0.0f);
      break;
    }
    case kFnJoystickButton: {
      // The mask keeps the low five bits, so button 33 becomes 1 and -1 becomes 31.
      int32_t button = PopInt(env) & 31;
      int32_t joystick = PopInt(env);
      PushInt(env, host.JoyButton && host.JoyButton(joystick, button) ? 1 : 0);
      break;
    }
    case kFnJoystickHat: {
      int32_t joystick = PopInt(env);
      // Without a host the hat reads -1, the input layer's own answer for a joystick that does not
      // exist, while an axis reads 0.
      PushFloat(env, host.JoyPOV ? host.JoyPOV(joystick) : -1.0f);
      break;
    }
    case kFnSecondsOfDay:
      PushInt(env, host.SecondsOfDay ? host.SecondsOfDay() : 0);
      break;
    case kFnTextLength:
      PushInt(env, TextLength(PopPointer<const char>(env)));
      break;
    case kFnFindText: {
      int32_t start = PopInt(env);
      const char* s = PopPointer<const char>(env);
      const char* pattern = PopPointer<const char>(env);
      PushInt(env, FindText(pattern, s, start));
      break;
    }
    case kFnTextToInt:
      PushInt(env, TextToInt(PopPointer<const char>(env)));
      break;
    case kFnFirstByte:
      PushInt(env, FirstByte(PopPointer<const char>(env)));
      break;
    case kFnDebugOutput: {
      // Dropped unless the player was asked for a log (--log): a project has no console of its own.
      const char* text = PopPointer<const char>(env);
      // A null text is passed on as an empty one, so the host's callback need not test for null.
      if (BuiltinHost().DebugOutput) BuiltinHost().DebugOutput(text ? text : "");
      break;
    }
    case kFnTouchCount:
      PushInt(env, 0);
      break;
    case kFnTouchX:
      // No touch input on this platform: every touch point reads as window pixel (0, 0).
      PopInt(env);
      PushFloat(env, PixelToPointerX(0, CurrentViewport()));
      break;
    case kFnTouchY:
      // The touch index is not used but must still be popped, or it would stay on the stack
      // beneath the result.
      PopInt(env);
      PushFloat(env, PixelToPointerY(0, CurrentViewport()));
      break;
    case kFnTouchId:
      PopInt(env);
      PushInt(env, 0);
      break;
    case kFnLoadArrayFromBinary: {
      // The binary is pushed first and the array second, the same order as in the store below.
      // Nothing is pushed back: the array itself is changed.
      TDefineArray* target = PopPointer<TDefineArray>(env);
      TPelBinary* data = PopPointer<TPelBinary>(env);
      LoadArrayFromBinary(data, target);
      break;
    }
    case kFnStoreArrayToBinary: {
      TDefineArray* source = PopPointer<TDefineArray>(env);
      TPelBinary* data = PopPointer<TPelBinary>(env);
      StoreArrayToBinary(data, source);
      break;
    }
    case kFnCollectModels: {
      int32_t category = PopInt(env);
      TDefineArray* target = PopPointer<TDefineArray>(env);
      // The application is looked up from this instruction, so the script supplies just the array
      // and the category.
      CollectModels(target, category, GetApplication(this));
      break;
    }
    case kFnSleepMs: {
      int32_t milliseconds = PopInt(env);
      // In slices, so that a stop (the project ending) does not wait for a long sleep.
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
      // A request for 25 ms sleeps about 10, 10 and 5 ms and tests for a stop before each slice.
      // If the deadline passes between the test and the subtraction, the duration is negative and
      // sleep_for returns at once.
      while (std::chrono::steady_clock::now() < until && !RunsStoppedHere()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
      }
      break;
    }
    case kFnRunThread: {
      int32_t argument = PopInt(env);
      TPelComponent* component = PopPointer<TPelComponent>(env);
      // Nothing is pushed, so the script cannot tell whether a thread was started.
      if (component && host.StartThreadComponent) host.StartThreadComponent(component, argument);
      break;
    }
    default:
      break;
  }
}

void TExpPointerFuncCall::Execute(TExecEnv* env) {
  // Pops the function's arguments (last first); pushes the 64-bit reference it returns.
  switch (FunctionKind) {
    case kFnIntToText:
      PushPointer(env, IntToText(PopInt(env)));
      break;
    case kFnCopyText: {
      int32_t count = PopInt(env);
      int32_t start = PopInt(env);
      const char* s = PopPointer<const char>(env);
      PushPointer(env, CopyText(s, start, count));
      break;
    }
    case kFnByteToText:
      PushPointer(env, ByteToText(PopInt(env)));
      break;
    case kFnSpawnCopy: {
      // A null model also gives the null reference. One reference is pushed on every path, so the
      // code that follows can pop it without knowing whether the copy was made.
      TPelComponent* model = PopPointer<TPelComponent>(env);
      const TModelServices& hooks = ModelServices();
      // Without a model registry there is nothing to spawn into: the copy is the null reference.
      TPelComponent* copy = model && hooks.SpawnCopy ? hooks.SpawnCopy(model, GetApplication(this)) : nullptr;
      PushPointer(env, copy);
      break;
    }
    default:
      break;
  }
}

}  // namespace pel
