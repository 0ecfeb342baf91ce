// The project writer: stores a component tree as a project block (the layout in framework/reader.h) that
// the reader turns back into the same tree; a tree read from a block this writer made is written back to
// the same bytes. Used by peltool, tests and benchmarks; the player never writes projects. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/component.h"

namespace pel {

class TPelBinaryWriter {
 public:
  // Appends the block of the tree under `root` to `out`.
  //
  // A property is stored when it is not transient and differs from its default (an empty text counts as
  // default). Components that a stored reference points at get RefIds: a component that already carries a
  // positive RefId keeps it (tools keep the numbers of the block they read, so that a rebuild is exact),
  // the others are numbered in depth-first order after the largest kept one, so from 1 when none is kept.
  // Every RefId is as it was again when Write returns.
  //
  // False, with the reason in `error` and `out` unchanged, when the tree cannot be stored: a reference to
  // a component outside the tree, a text containing the string key byte, a list of more than 65535
  // children, nesting deeper than the reader accepts, a class not registered under an identifier, two
  // components carrying the same RefId, or a block beyond 2 GiB.
  bool Write(TPelComponent* root, std::vector<uint8_t>& out, std::string* error);

 private:
  bool Emit(TPelComponent* component);
  bool EmitValue(TPelComponent* component, const TPelProperty* property, const TPropValue& value);
  bool SetError(std::string message);

  std::vector<uint8_t> main_;
  std::vector<uint8_t> streams_[14];
  std::string error_;
};

// True when the writer stores this value of the property (see TPelBinaryWriter::Write).
bool IsStoredValue(const TPelProperty* property, const TPropValue& value);

}  // namespace pel
