// TLight, a light of the application's LightList: directional, point or spot, applied through the
// fixed-function light state (both drivers; shaders read that state) before the frame is drawn and reset
// after it. Main thread only.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"

namespace pel {

class TLight : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 56;
  static constexpr uint8_t kDirectional = 0;
  static constexpr uint8_t kPoint = 1;
  static constexpr uint8_t kSpot = 2;

  void DeclareProperties(TPelPropertyList* list) override;

  TVector3 Position = {0, 0, 0};
  // Written before every use (0 directional, 1 otherwise) so that Position and it form the homogeneous
  // light position.
  float PositionW = 0;
  TColorRGBA Color = {0, 0, 0, 0};
  uint8_t Enabled;
  uint8_t LightKind = kDirectional;
  TVector3 SpotDirection;
  float SpotExponent = 0;
  float SpotCutoff;
};

// Sets OpenGL light `index` from the light; the position goes through the model-view matrix current now.
void ApplyLight(TLight* light, int32_t index);
// After the frame: lights above 0 are switched off, light 0 is left on in white for what draws next.
void ResetLight(int32_t index);

}  // namespace pel
