// Scripts in project documents: finds every code-list property given source text (a JSON string, or
// {"file": "x.pel"}) and every library's "Source", compiles them with the script compiler and puts the
// instruction objects in their place, adds the text constants and user classes the code refers to to
// the root's OwnedItems, and reports errors at the line and column inside the string or the .pel file.
// Runs as a document pass of the text format, so peltool and the player build text projects alike.
// Single-threaded (tools).
#pragma once

#include <string>

#include "tools/peltool/text_format.h"

namespace pel {

// Compiles the scripts of `document` in place; `text` is the document's source (for positions).
bool CompileProjectScripts(TJsonNode& document, const std::string& text, const TBuildOptions& options,
                           TTextError& error);

// Registers CompileProjectScripts as a document pass (once; later calls do nothing).
void RegisterScriptCompiler();

}  // namespace pel
