#include "platform/sdl/sdl_window_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pel {

namespace {

constexpr int kIconSize = 64;

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A translucent blue-green sphere lit from the top left, with a soft rim and a bright highlight; the
// edge is antialiased by coverage.
std::vector<uint32_t> DrawIcon() {
  std::vector<uint32_t> pixels(static_cast<size_t>(kIconSize) * kIconSize);
  const float centre = (kIconSize - 1) * 0.5f;
  const float radius = kIconSize * 0.46f;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const float dx = (x - centre) / radius;
      const float dy = (y - centre) / radius;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float coverage = std::clamp((1.0f - d) * radius, 0.0f, 1.0f);
      const float z = std::sqrt(std::max(0.0f, 1.0f - d * d));
      // Diffuse light from (-0.5, -0.6, 0.62), a highlight around it, and a rim that stays visible.
      const float diffuse = std::max(0.0f, -0.5f * dx - 0.6f * dy + 0.62f * z);
      const float hx = dx + 0.38f, hy = dy + 0.42f;
      const float highlight = std::exp(-(hx * hx + hy * hy) * 18.0f);
      const float rim = std::pow(1.0f - z, 3.0f);
      const float r = 0.10f + 0.25f * diffuse + highlight;
      const float g = 0.45f + 0.40f * diffuse + highlight + 0.2f * rim;
      const float b = 0.55f + 0.35f * diffuse + highlight + 0.3f * rim;
      const float a = coverage * (0.78f + 0.22f * std::max(rim, highlight));
      pixels[static_cast<size_t>(y) * kIconSize + x] = (static_cast<uint32_t>(ToByte(a)) << 24) |
                                                       (static_cast<uint32_t>(ToByte(r)) << 16) |
                                                       (static_cast<uint32_t>(ToByte(g)) << 8) | ToByte(b);
    }
  }
  return pixels;
}

}  // namespace

void SetWindowIcon(SDL_Window* window) {
  if (!window) return;
  std::vector<uint32_t> pixels = DrawIcon();
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kIconSize, kIconSize, 32,
                                                         kIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  // SDL copies the pixels into the window system's icon.
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace pel
