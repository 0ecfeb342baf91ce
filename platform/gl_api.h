// OpenGL entry points of the current context, looked up at run time (nothing links against libGL), and the
// four capability flags that the graphics drivers test before using a feature. The table is filled by
// LoadGLCore and LoadGLExtensions once a context is current; an entry the context does not offer is null.
// Main thread only: it is the one thread that touches OpenGL.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace pel {

// The 1.x core that every compatibility context has, plus the display-list and bitmap calls text needs.
// X(Name) declares member Name with the type of gl<Name>.
// clang-format off
#define PEL_GL_CORE_ENTRIES(X)                                                                      \
  X(BindTexture) X(BlendFunc) X(Clear) X(ClearColor) X(ColorPointer) X(CopyTexImage2D)              \
  X(CopyTexSubImage2D) X(CullFace) X(DeleteTextures) X(DepthFunc) X(DepthMask) X(DepthRange)        \
  X(Disable) X(DisableClientState) X(DrawArrays) X(DrawElements) X(Enable) X(EnableClientState)     \
  X(Finish) X(Flush) X(FrontFace) X(GenLists) X(GenTextures) X(GetError) X(GetFloatv)               \
  X(GetIntegerv) X(Materiali) X(TexParameteri) X(GetString) X(Hint) X(IndexMask) X(LightModelf)     \
  X(LightModelfv) X(Lightfv) X(LineWidth) X(ListBase) X(LoadIdentity) X(LoadMatrixf) X(Materialf)   \
  X(Materialfv) X(MatrixMode) X(Normal3f) X(NormalPointer) X(Ortho) X(Frustum) X(Begin) X(CallList) \
  X(TexSubImage2D) X(Color3f) X(Color3fv) X(Color4fv) X(End) X(ColorMaterial) X(DeleteLists)        \
  X(DrawBuffer) X(GetTexImage) X(PolygonMode) X(PopAttrib) X(PushAttrib) X(RasterPos2f)             \
  X(TexCoord2f) X(Vertex2f) X(Vertex3f) X(PointSize) X(PolygonOffset) X(PopMatrix) X(PushMatrix)    \
  X(ReadPixels) X(Rotatef) X(Scalef) X(Scissor) X(ShadeModel) X(TexCoordPointer) X(TexGeni)         \
  X(TexImage2D) X(TexParameterf) X(Translatef) X(VertexPointer) X(Viewport)                         \
  /* Beyond the original set: glyph display lists, pixel transfer and a few common state calls. */  \
  X(NewList) X(EndList) X(CallLists) X(Bitmap) X(PixelStorei) X(TexEnvi) X(TexEnvf) X(Color4f)      \
  X(Color4ub) X(AlphaFunc) X(ClearDepth) X(ColorMask) X(StencilFunc) X(StencilOp) X(ClearStencil)   \
  X(StencilMask) X(MultMatrixf) X(Lightf) X(Normal3fv) X(Vertex3fv) X(TexCoord2fv) X(GetBooleanv)   \
  X(IsEnabled) X(TexGenfv) X(TexGenf) X(RasterPos3f) X(ReadBuffer) X(LightModeli)
// clang-format on

// Later entry points, grouped by the capability that offers them. X(Type, Name).
#define PEL_GL_SHADER_ENTRIES(X)                                 \
  X(PFNGLATTACHSHADERPROC, AttachShader)                         \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)             \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                       \
  X(PFNGLCREATESHADERPROC, CreateShader)                         \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                       \
  X(PFNGLDELETESHADERPROC, DeleteShader)                         \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                       \
  X(PFNGLDETACHSHADERPROC, DetachShader)                         \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)             \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                           \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                         \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                             \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                               \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                             \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv)                             \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                               \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                             \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                 \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                 \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                             \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)   \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)           \
  /* Beyond the original set: compile and link diagnostics. */   \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                 \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)               \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)               \
  X(PFNGLGETUNIFORMFVPROC, GetUniformfv)

// The system gl.h already declares the 1.3 functions, so their types come from the declarations.
#define PEL_GL_MULTITEXTURE_ENTRIES(X)           \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, ClientActiveTexture)

#define PEL_GL_BUFFER_ENTRIES(X)           \
  X(PFNGLBINDBUFFERPROC, BindBuffer)       \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
  X(PFNGLGENBUFFERSPROC, GenBuffers)       \
  X(PFNGLBUFFERDATAPROC, BufferData)       \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)

#define PEL_GL_FRAMEBUFFER_ENTRIES(X)                                        \
  X(PFNGLISRENDERBUFFERPROC, IsRenderbuffer)                                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                             \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                       \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                             \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                       \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                               \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                         \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                               \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                     \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)               \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                 \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)

// Multisampled textures came later than framebuffer objects and are looked up on their own.
#define PEL_GL_TEXTURE_MULTISAMPLE_ENTRIES(X) X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, TexImage2DMultisample)

using PelSwapIntervalProc = int (*)(int interval);

struct GLApi {
#define PEL_GL_DECLARE_CORE(name) decltype(&::gl##name) name = nullptr;
#define PEL_GL_DECLARE_EXT(type, name) type name = nullptr;
  PEL_GL_CORE_ENTRIES(PEL_GL_DECLARE_CORE)
  PEL_GL_SHADER_ENTRIES(PEL_GL_DECLARE_EXT)
  PEL_GL_MULTITEXTURE_ENTRIES(PEL_GL_DECLARE_EXT)
  PEL_GL_BUFFER_ENTRIES(PEL_GL_DECLARE_EXT)
  PEL_GL_FRAMEBUFFER_ENTRIES(PEL_GL_DECLARE_EXT)
  PEL_GL_TEXTURE_MULTISAMPLE_ENTRIES(PEL_GL_DECLARE_EXT)
#undef PEL_GL_DECLARE_CORE
#undef PEL_GL_DECLARE_EXT
  // Sets the swap interval of the current window (1 = wait for the vertical retrace) and returns 0, or -1
  // when refused. Null when the context cannot change its swap interval; the frame limiter runs then.
  PelSwapIntervalProc SwapIntervalEXT = nullptr;
};

struct GLCaps {
  bool HasShaders = false;        // GL 2.0 programs, shaders, uniforms and vertex attributes
  bool HasMultiTexture = false;   // GL 1.3 or ARB_multitexture
  bool HasBufferObjects = false;  // GL 1.5 or ARB_vertex_buffer_object
  bool HasFramebuffers = false;   // GL 3.0 or ARB_framebuffer_object (render targets, mipmap generation)
  bool HasTextureMultisample = false;
  int MajorVersion = 0;
  int MinorVersion = 0;
};

extern GLApi gl;
extern GLCaps glCaps;

// Fills the core entries of `gl`. Needs a current context; a context without the core is fatal.
void LoadGLCore();
// Fills the later entries and `glCaps` from the context's version and extension strings.
void LoadGLExtensions();
// Empties the table and the flags (the context is gone).
void ClearGLApi();
// The flags (without the entry-point checks) for a context's GL_VERSION and extension strings.
GLCaps DecideGLCaps(const char* versionString, const char* extensions);
// What gl.SwapIntervalEXT points to: the window's swap interval through the back end.
int SetSwapIntervalForGL(int interval);

}  // namespace pel
