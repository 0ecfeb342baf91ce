// TPelExpression, the command that runs a code list, and TPelLibrary, the component that holds a script
// library's compiled functions, its global variable block (with the managed globals as heap roots), its
// one-time initialisation code and, for an exclusive library, the re-entrant lock that serialises calls.
// Globals and calls may be used from any thread; Loaded, Update and destruction run on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/command.h"
#include "vm/exec_env.h"

namespace pel {

class TPelExpression : public TCommand {
 public:
  static constexpr uint8_t kClassId = 68;
  void DeclareProperties(TPelPropertyList* list) override;
  // Runs Expression with a fresh environment; the result is ignored.
  void Execute() override;
  TPelComponentList* Expression = nullptr;
};

class TPelLibrary : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 106;
  ~TPelLibrary() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Allocates the zeroed global block and registers the managed globals as heap roots.
  void Loaded() override;
  // Runs the initialisation code once, on the first update.
  void Update() override;

  void EnterLibraryLock();
  void LeaveLibraryLock();

  TPelComponentList* Code = nullptr;
  uint8_t Exclusive = 0;
  uint8_t RunsInitCode = 0;
  int32_t GlobalsSize = 0;
  TPelBinary ManagedGlobals{};

  // Run-time state, not properties.
  std::atomic<std::recursive_mutex*> Lock{nullptr};
  std::atomic<uint8_t> Initialized{0};
  uint8_t* Globals = nullptr;

 private:
  void UnregisterGlobals();
  // The root addresses registered by the last Loaded, so that they are unregistered exactly.
  void** RootedAddresses = nullptr;
  int32_t RootedCount = 0;
};

}  // namespace pel
