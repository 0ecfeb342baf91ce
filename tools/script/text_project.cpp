/*
 * Takes a text project from disk to a block in memory: the file is read whole, a component tree is
 * built from its text, and the tree is written into the caller's buffer. Hooks and script compiler
 * are registered before the first build. The list of used files comes from a separate parse of the
 * same text.
 */
#include "tools/script/text_project.h"

#include <memory>

#include "framework/reader.h"
#include "framework/writer.h"
#include "tools/peltool/peltool.h"
#include "tools/peltool/text_format.h"
#include "tools/script/project_scripts.h"
#include "tools/vm_text/vm_text.h"

namespace pel {

namespace {

// "data/game.json" gives "data" and "/game.json" gives "/"; without a slash the result is empty,
// and CollectFiles then leaves names unprefixed.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Every {"file": ...} named in the document, relative to its directory.
void CollectFiles(const TJsonNode& node, const std::string& base, std::vector<std::string>& out) {
  if (node.Type == TJsonNode::kObject) {
    const TJsonNode* file = node.Find("file");
    // An object with further members beside "file" is not a file reference, but the search still
    // goes on inside it.
    if (file && file->Type == TJsonNode::kString && node.Members.size() == 1) {
      out.push_back(!file->Text.empty() && file->Text[0] != '/' && !base.empty() ? base + "/" + file->Text
                                                                                 : file->Text);
    }
    for (const TJsonMember& m : node.Members) CollectFiles(m.Value, base, out);
  } else if (node.Type == TJsonNode::kArray) {
    for (const TJsonNode& item : node.Items) CollectFiles(item, base, out);
  }
}

}  // namespace

bool IsTextProjectPath(const std::string& path) {
  return path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
}

bool BuildTextProject(const std::string& path, std::vector<uint8_t>& block, std::string& error,
                      std::vector<std::string>* usedFiles) {
  static const bool registered = [] {
    RegisterVmTextHooks();
    RegisterScriptCompiler();
    return true;
  }();
  (void)registered;
  // The project comes first in the list, even when reading it fails below.
  if (usedFiles) {
    usedFiles->clear();
    usedFiles->push_back(path);
  }
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    error = "Cannot read project " + path;
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  TBuildOptions options;
  options.FileName = path;
  options.BaseDirectory = DirectoryOf(path);
  if (usedFiles) {
    TJsonNode document;
    std::string message;
    TJsonPos pos;
    // A parse error is dropped here, because the tree build gets the same text and reports its own
    // error.
    if (ParseJson(text, document, message, pos)) CollectFiles(document, options.BaseDirectory, *usedFiles);
  }
  TTextError textError;
  std::unique_ptr<TPelComponent> root(BuildProjectTreeFromText(text, options, textError));
  if (!root) {
    error = textError.ToString();
    return false;
  }
  std::string writeError;
  // Until this point a failed build leaves the caller's block as it was.
  block.clear();
  if (!TPelBinaryWriter().Write(root.get(), block, &writeError)) {
    error = path + ": the project cannot be stored: " + writeError;
    return false;
  }
  return true;
}

}  // namespace pel
