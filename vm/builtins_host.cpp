/*
 * Holds the process-wide table of player callbacks and lets a matrix call through only for a valid
 * stack number and an installed entry.
 */
#include "vm/builtins_host.h"

namespace pel {

namespace {

TBuiltinHost& HostTable() {
  // Built on first use, so built-ins that run before SetBuiltinHost find null entries.
  static TBuiltinHost host;
  return host;
}

}  // namespace

void SetBuiltinHost(const TBuiltinHost& host) {
  HostTable() = host;
}

const TBuiltinHost& BuiltinHost() {
  return HostTable();
}

bool ReadDriverMatrix(int32_t which, TMatrix4& out) {
  const TBuiltinHost& host = HostTable();
  if (which < 0 || which > 2 || !host.GetDriverMatrix) return false;
  host.GetDriverMatrix(which, out);
  return true;
}

void WriteDriverMatrix(int32_t which, const TMatrix4& m) {
  const TBuiltinHost& host = HostTable();
  if (which < 0 || which > 2 || !host.SetDriverMatrix) return;
  host.SetDriverMatrix(which, m);
}

}  // namespace pel
