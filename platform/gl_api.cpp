// Loading the OpenGL entry points of the current context and deciding the capability flags. The lookup
// returns an address for any name on some systems (GLX), so a later entry point is stored only when the
// context's version or extension list says it is there.

#include "platform/gl_api.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/fatal.h"
#include "platform/backend.h"

namespace pel {

GLApi gl;
GLCaps glCaps;

namespace {

template <typename T>
T Lookup(const char* name) {
  return reinterpret_cast<T>(CurrentBackend().GetGLProcAddress(name));
}

// Looks up `name` + `suffix` (suffix "" is the core name) into `slot` when `offered`, else stores null.
template <typename T>
void Store(T& slot, bool offered, const char* name, const char* suffix) {
  if (!offered) {
    slot = nullptr;
    return;
  }
  std::string full = std::string("gl") + name + suffix;
  slot = Lookup<T>(full.c_str());
}

bool ListHas(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool startOk = p == list || p[-1] == ' ';
    bool endOk = p[length] == '\0' || p[length] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// The whole extension list as one text: GL_EXTENSIONS, or glGetStringi where a context has no such string.
std::string ExtensionList() {
  if (!gl.GetString) return "";
  const GLubyte* text = gl.GetString(GL_EXTENSIONS);
  if (text) return reinterpret_cast<const char*>(text);
  auto getStringi = Lookup<PFNGLGETSTRINGIPROC>("glGetStringi");
  if (!getStringi || !gl.GetIntegerv) return "";
  GLint count = 0;
  gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
  std::string list;
  for (GLint i = 0; i < count; ++i) {
    const GLubyte* name = getStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (!name) continue;
    if (!list.empty()) list += ' ';
    list += reinterpret_cast<const char*>(name);
  }
  return list;
}

}  // namespace

GLCaps DecideGLCaps(const char* versionString, const char* extensions) {
  GLCaps caps;
  if (versionString) {
    // "4.5 (Compatibility Profile) Mesa 23.0", or "OpenGL ES 3.2 ..." on embedded drivers.
    const char* p = versionString;
    while (*p && (*p < '0' || *p > '9')) ++p;
    int major = 0, minor = 0;
    if (std::sscanf(p, "%d.%d", &major, &minor) == 2) {
      caps.MajorVersion = major;
      caps.MinorVersion = minor;
    }
  }
  auto atLeast = [&](int major, int minor) {
    return caps.MajorVersion > major || (caps.MajorVersion == major && caps.MinorVersion >= minor);
  };
  caps.HasShaders = atLeast(2, 0);
  caps.HasMultiTexture = atLeast(1, 3) || ListHas(extensions, "GL_ARB_multitexture");
  caps.HasBufferObjects = atLeast(1, 5) || ListHas(extensions, "GL_ARB_vertex_buffer_object");
  caps.HasFramebuffers = atLeast(3, 0) || ListHas(extensions, "GL_ARB_framebuffer_object");
  caps.HasTextureMultisample = atLeast(3, 2) || ListHas(extensions, "GL_ARB_texture_multisample");
  return caps;
}

void LoadGLCore() {
#define PEL_GL_LOAD_CORE(name) gl.name = Lookup<decltype(gl.name)>("gl" #name);
  PEL_GL_CORE_ENTRIES(PEL_GL_LOAD_CORE)
#undef PEL_GL_LOAD_CORE
  if (!gl.GetString || !gl.GetString(GL_VERSION)) FatalError("OpenGL could not be loaded");
}

void LoadGLExtensions() {
  const GLubyte* version = gl.GetString ? gl.GetString(GL_VERSION) : nullptr;
  std::string extensions = ExtensionList();
  glCaps = DecideGLCaps(reinterpret_cast<const char*>(version), extensions.c_str());

  bool multiCore = glCaps.MajorVersion > 1 || glCaps.MinorVersion >= 3;
  bool bufferCore = glCaps.MajorVersion > 1 || glCaps.MinorVersion >= 5;
  const char* multiSuffix = multiCore ? "" : "ARB";
  const char* bufferSuffix = bufferCore ? "" : "ARB";
#define PEL_GL_LOAD(type, name) Store(gl.name, glCaps.HasShaders, #name, "");
  PEL_GL_SHADER_ENTRIES(PEL_GL_LOAD)
#undef PEL_GL_LOAD
#define PEL_GL_LOAD(type, name) Store(gl.name, glCaps.HasMultiTexture, #name, multiSuffix);
  PEL_GL_MULTITEXTURE_ENTRIES(PEL_GL_LOAD)
#undef PEL_GL_LOAD
#define PEL_GL_LOAD(type, name) Store(gl.name, glCaps.HasBufferObjects, #name, bufferSuffix);
  PEL_GL_BUFFER_ENTRIES(PEL_GL_LOAD)
#undef PEL_GL_LOAD
  // ARB_framebuffer_object uses the core names, without a suffix.
#define PEL_GL_LOAD(type, name) Store(gl.name, glCaps.HasFramebuffers, #name, "");
  PEL_GL_FRAMEBUFFER_ENTRIES(PEL_GL_LOAD)
#undef PEL_GL_LOAD
#define PEL_GL_LOAD(type, name) Store(gl.name, glCaps.HasTextureMultisample, #name, "");
  PEL_GL_TEXTURE_MULTISAMPLE_ENTRIES(PEL_GL_LOAD)
#undef PEL_GL_LOAD

  // The flags say what the drivers may use: a group whose entry points did not all resolve is not there.
  glCaps.HasShaders = glCaps.HasShaders && gl.UseProgram && gl.CreateShader && gl.ShaderSource;
  glCaps.HasMultiTexture = glCaps.HasMultiTexture && gl.ActiveTexture;
  glCaps.HasBufferObjects = glCaps.HasBufferObjects && gl.BindBuffer && gl.BufferData;
  glCaps.HasFramebuffers = glCaps.HasFramebuffers && gl.IsRenderbuffer && gl.BindFramebuffer;

  gl.SwapIntervalEXT = CurrentBackend().CanSetSwapInterval() ? &SetSwapIntervalForGL : nullptr;
}

int SetSwapIntervalForGL(int interval) {
  return CurrentBackend().SetSwapInterval(interval) ? 0 : -1;
}

void ClearGLApi() {
  gl = GLApi{};
  glCaps = GLCaps{};
}

}  // namespace pel
