// The script language's parser: recursive descent over the tokens, with C's precedence and associativity,
// into the syntax tree of ast.h. Parses either an ordinary code list (statements, or one expression
// without ';') or a library (functions, globals, classes). Single-threaded (tools).
#pragma once

#include <string>

#include "tools/script/ast.h"

namespace pel::script {

struct TParseError {
  std::string Message;
  int Offset = 0;
};

bool ParseCodeBody(const std::string& source, TCodeBody& body, TParseError& error);
bool ParseLibrary(const std::string& source, TLibraryDecls& decls, TParseError& error);

}  // namespace pel::script
