// The built-in demo project, compiled from examples/demo.json by peltool at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pel {

extern const uint8_t kDemoProject[];
extern const size_t kDemoProjectSize;

}  // namespace pel
