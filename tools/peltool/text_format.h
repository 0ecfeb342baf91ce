// The project text format: one JSON object per component, "class" its class name, properties by name,
// omitted properties at their defaults, "id": "name" labelling a component and "@name" referring to it.
// Builds component trees from documents and writes trees as documents so that a dump built again gives
// the same block byte for byte. Owns the registry of per-class JSON hooks. Single-threaded (tools).
//
// Values by property type:
//   ptFloat      number; "inf", "-inf", "nan", or "0x7fc00001" (the raw bits) for values JSON cannot hold
//   ptScalar     number 0..1 (stored as a byte n, read back as n / 255)
//   ptRect       [x1, y1, x2, y2]          ptVector3   [x, y, z]
//   ptColor      [r, g, b, a] with 0..1 channels ([r, g, b] means alpha 1)
//   ptString     text; project texts are 8-bit, each byte the code point U+0000..U+00FF
//   ptInteger    integer (32-bit)          ptByte      integer 0..255
//   ptBoolean    true / false (the bytes 255 / 0), or any byte 0..255
//   ptComponentRef   "@name" or null
//   ptComponentList, ptExpression   [ {component}, ... ]
//   ptBinary     {"hex": "00ff.."}, {"base64": "..."} or {"file": "path relative to the document"}
// "RefId": N may be given on a component to fix its stored number; dump writes RefIds only when the block
// it read numbered them otherwise than the writer would.
//
// Extending the format: a subsystem registers TJsonClassHooks for a class name (say a code-list
// instruction) to accept a shorthand (a property named instead of numbered). BeforeBuild rewrites the
// component's object into the core form before it is read; AfterDump may replace members of the object
// that dump made by the shorthand. The pair must be exact: BeforeBuild(AfterDump(x)) reads as x.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/component.h"
#include "tools/peltool/json_tree.h"

namespace pel {

struct TTextError {
  std::string File;
  TJsonPos Pos;
  std::string Message;
  // "FILE:LINE:COLUMN: message" (without the position when there is none).
  std::string ToString() const;
};

struct TJsonClassHooks {
  // The component's object before the core reads it (with "class" already known and the component, so its
  // class's property list, already created), rewritten where it stands in the builder's copy of the
  // document. Return false after filling `error` (Message and Pos; the file is added by the builder) to
  // reject it.
  std::function<bool(TJsonNode& object, TTextError& error)> BeforeBuild;
  // The object dump made for `component`; may rewrite members.
  std::function<void(const TPelComponent* component, TJsonNode& object)> AfterDump;
};

// Registers the hooks of the class with this identifier (`TExpJump::kClassId`), replacing earlier ones.
void RegisterJsonClassHooks(int classId, TJsonClassHooks hooks);
void UnregisterJsonClassHooks(int classId);

struct TBuildOptions {
  // Named in error messages.
  std::string FileName;
  // Base of relative {"file": ...} paths; empty for the current directory.
  std::string BaseDirectory;
  // When set, receives where each built component's object stands in the document (for messages about
  // the built tree, such as the code checker's).
  std::unordered_map<const TPelComponent*, TJsonPos>* Positions = nullptr;
};

// A pass over the whole document before its components are built (the script compiler is one): it may
// rewrite the document in place. `text` is the document's source text (empty when the document was not
// parsed from one), for positions inside its strings.
using TDocumentPass = std::function<bool(TJsonNode& document, const std::string& text,
                                         const TBuildOptions& options, TTextError& error)>;
// Adds a pass (run in the order added); an empty one is ignored.
void RegisterDocumentPass(TDocumentPass pass);

// The tree of a parsed document; null with the first error (its position in the document) on failure.
TPelComponent* BuildProjectTree(const TJsonNode& document, const TBuildOptions& options, TTextError& error);
// Parses the text, then builds.
TPelComponent* BuildProjectTreeFromText(const std::string& text, const TBuildOptions& options,
                                        TTextError& error);

// The document of a tree. RefIds still on the components (a tree read with the reader's KeepRefIds) are
// reproduced exactly; trees with all RefIds 0 get labels only.
TJsonNode DumpProjectTree(TPelComponent* root);

}  // namespace pel
