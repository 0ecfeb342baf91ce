/*
 * Declares the root component's properties and defaults, reacts when scripts assign some of them,
 * and ties the application's lifetime to the subsystems around it. The setters store the new value
 * first and then act on it, through the window seam or by applying the camera. Seam calls are
 * skipped when their table has no Provider, so an application can exist without models or a
 * window. UpdateViewport turns the client size into ActualAspect, which ApplyCamera reads for the
 * projection, so after a size change the viewport has to be updated before the camera.
 */
#include "application/application.h"

#include "application/app_state.h"
#include "application/camera.h"
#include "application/seams.h"
#include "application/viewport.h"
#include "framework/array_list.h"
#include "framework/property.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/gl_driver.h"

namespace pel {

// Rows are picked by position, so inserting one in the middle changes what the later indices mean.
// The size is fixed in the header: a surplus row does not compile, and a missing one would leave a
// 0 x 0 mode at the end.
const TScreenMode kScreenModes[kScreenModeCount] = {
    {-1, -1}, {640, 480}, {800, 600}, {1024, 768}, {1280, 800}, {1280, 1024},
};

namespace {

// The static_cast checks nothing itself, so IsApplication has to confirm the type first; null and
// other components both give null.
TPelApplication* AsApplication(TPelComponent* component) {
  return component && component->IsApplication() ? static_cast<TPelApplication*>(component) : nullptr;
}

// Setters run when a script assigns the property; `value` carries the new value's bits.
void SetWindowTitleProperty(TPelComponent* component, int32_t, uint64_t value) {
  TPelApplication* app = AsApplication(component);
  char* title = reinterpret_cast<char*>(static_cast<uintptr_t>(value));
  // Compares pointers, not text: an equal title in another buffer is applied again, while text
  // edited behind the same pointer is not noticed.
  if (!app || title == app->WindowTitle) return;
  app->WindowTitle = title;
  if (Seams().Window.Provider) Seams().Window.ApplyWindowTitle(app);
}

void SetResolutionIndexProperty(TPelComponent* component, int32_t, uint64_t value) {
  TPelApplication* app = AsApplication(component);
  // Only the low byte is kept, so 258 arrives as 2.
  uint8_t index = static_cast<uint8_t>(value);
  // An unchanged index stops here, because recreating the window also releases the graphics.
  if (!app || index == app->ResolutionIndex) return;
  app->ResolutionIndex = index;
  if (Seams().Window.Provider) Seams().Window.RecreateWindow(app);
}

void SetActiveCameraProperty(TPelComponent* component, int32_t, uint64_t value) {
  TPelApplication* app = AsApplication(component);
  if (!app) return;
  app->ActiveCamera = reinterpret_cast<TPelComponent*>(static_cast<uintptr_t>(value));
  // Applying the camera resets the model-view matrix, so the current model's transform can only be
  // put back after this call.
  app->ApplyCamera();
  // A camera switched inside a model's render list must not lose that model's transform.
  if (Seams().Models.Provider) Seams().Models.ReapplyCurrentModel(app);
}

}  // namespace

TPelApplication* ApplicationOf(TPelComponent* component) {
  return component ? AsApplication(GetApplication(component)) : nullptr;
}

// Fields without an initializer in the class definition are exactly those given a default here,
// and the constructor does not set them. A new field needs one or the other.
void TPelApplication::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, OnAppStart, ptComponentList);
  PEL_PROPERTY(list, OwnedItems, ptComponentList);
  PEL_PROPERTY(list, OnUpdate, ptComponentList);
  PEL_PROPERTY(list, OnPassStart, ptComponentList);
  PEL_PROPERTY(list, OnRender, ptComponentList);
  PEL_PROPERTY(list, OnAppExit, ptComponentList);
  PEL_PROPERTY(list, LightList, ptComponentList);
  PEL_PROPERTY(list, Assets, ptComponentList);
  PEL_PROPERTY(list, WindowTitle, ptString)->MakeHeapRoot()->SetSetter(&SetWindowTitleProperty);
  PEL_PROPERTY(list, FrameDelta, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, Time, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, DriverKind, ptByte);
  PEL_PROPERTY(list, FramesPerSecond, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, PassIndex, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, PointerPosition, ptVector3)->MakeTransient();
  PEL_PROPERTY(list, WheelSteps, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, SkipClear, ptByte);
  PEL_PROPERTY(list, PassCount, ptInteger)->SetDefaultInt(1);
  PEL_PROPERTY(list, NativeWindow, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, BackgroundColor, ptColor);
  PEL_PROPERTY(list, AmbientColor, ptColor)->SetDefaultColor(0.4f, 0.4f, 0.4f, 1.0f);
  PEL_PROPERTY(list, UseFullScreen, ptBoolean);
  PEL_PROPERTY(list, PacingMode, ptByte);
  PEL_PROPERTY(list, FixedRate, ptInteger);
  // Row 2 of kScreenModes is 800 x 600.
  PEL_PROPERTY(list, ResolutionIndex, ptByte)->SetDefaultByte(2)->SetSetter(&SetResolutionIndexProperty);
  PEL_PROPERTY(list, AskSettings, ptBoolean);
  PEL_PROPERTY(list, RequestedWidth, ptInteger);
  PEL_PROPERTY(list, RequestedHeight, ptInteger);
  PEL_PROPERTY(list, ViewPosition, ptVector3)->SetDefaultVector(0, 0, 10);
  PEL_PROPERTY(list, ViewRotation, ptVector3);
  PEL_PROPERTY(list, ActiveCamera, ptComponentRef)->SetSetter(&SetActiveCameraProperty);
  PEL_PROPERTY(list, DefaultLightPosition, ptVector3)->SetDefaultVector(0, 0, 1);
  PEL_PROPERTY(list, AspectMode, ptByte);
  PEL_PROPERTY(list, CustomAspect, ptFloat);
  PEL_PROPERTY(list, FieldOfView, ptFloat)->SetDefault(45.0f);
  PEL_PROPERTY(list, NearPlane, ptFloat)->SetDefault(0.1f);
  PEL_PROPERTY(list, FarPlane, ptFloat)->SetDefault(100.0f);
  PEL_PROPERTY(list, ShowPointer, ptBoolean);
  PEL_PROPERTY(list, ExitOnEscape, ptBoolean)->SetDefaultBool(true);
  PEL_PROPERTY(list, WantStencil, ptBoolean);
  PEL_PROPERTY(list, DrawOrder, ptByte);
  PEL_PROPERTY(list, ViewLeft, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, ViewBottom, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, ViewWidth, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, ViewHeight, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, ClientHeight, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, ClientWidth, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, OwnedItems2, ptComponentList);
  PEL_PROPERTY(list, OwnedItems3, ptComponentList);
  PEL_PROPERTY(list, OwnedItems4, ptComponentList);
  PEL_PROPERTY(list, Silent, ptBoolean);
  PEL_PROPERTY(list, Bitness, ptByte)->SetDefaultByte(8);
}

TPelApplication::TPelApplication() {
  // The list only refers to models, so deleting it in the destructor leaves them alone.
  SortList = TPelArrayList::CreateNonOwning();
  if (Seams().Models.Provider) Seams().Models.Create(this);
}

// The order matters: live models go first, while the window and driver still exist, then the
// shutdown runs, and only afterwards are the collision data and the model registry released.
// SortList is already null by the time Shutdown is called.
TPelApplication::~TPelApplication() {
  Terminating = 1;
  const TSeams& seams = Seams();
  if (seams.Models.Provider) seams.Models.RemoveAll(this);
  delete SortList;
  SortList = nullptr;
  // ShutdownDone keeps a shutdown that has already happened from running a second time.
  if (!ShutdownDone && seams.Window.Provider) seams.Window.Shutdown(this);
  if (seams.Collisions.Provider) seams.Collisions.Release(this);
  if (seams.Models.Provider) seams.Models.Destroy(this);
  // Deleted last, so that the seam calls above can still reach the driver.
  delete Driver;
  Driver = nullptr;
}

// Both list pointers start as null and are used unchecked, so the lists must exist before this is
// called.
void TPelApplication::Update() {
  Assets->UpdateList();
  OwnedItems->UpdateList();
}

void TPelApplication::ReleaseGraphics() {
  TPelComponent::ReleaseGraphics();
  if (Seams().Models.Provider) Seams().Models.ReleaseGraphics(this);
}

// The property accepts any component, so the type is checked at each use instead of in the setter.
TCamera* TPelApplication::GetActiveCamera() const {
  return dynamic_cast<TCamera*>(ActiveCamera);
}

void TPelApplication::UpdateViewport() {
  // The old ActualAspect goes in as the fallback, so an unknown AspectMode keeps the last ratio.
  ActualAspect = ViewportAspect(AspectMode, CustomAspect, ActualAspect, ClientWidth, ClientHeight);
  const TViewportRect view = ComputeViewport(AspectMode, ActualAspect, ClientWidth, ClientHeight);
  ViewLeft = view.Left;
  ViewBottom = view.Bottom;
  ViewWidth = view.Width;
  ViewHeight = view.Height;
  // The View fields are updated even without a context; only the OpenGL call depends on one.
  if (HasGLWindow() && gl.Viewport) gl.Viewport(view.Left, view.Bottom, view.Width, view.Height);
}

void TPelApplication::CenterPointer() {
  SetMousePos(ClientWidth / 2, ClientHeight / 2);
  PointerPosition.x = 0;
  PointerPosition.y = 0;
}

}  // namespace pel
