// The script language's tokens: names, keywords, number and text literals and punctuation, each with the
// byte offset where it starts in the source, so that errors can name a line and column. Comments (// and
// /* */) and white space are skipped. Single-threaded (tools).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::script {

enum class TTok { kEnd, kName, kInt, kFloat, kText, kPunct };

struct TToken {
  TTok Kind = TTok::kEnd;
  std::string Text;     // the name, the punctuation, or the decoded text literal
  int64_t Int = 0;      // kInt
  double Float = 0;     // kFloat
  std::string Literal;  // a number as written (floats are converted from it exactly)
  int Offset = 0;
};

// Splits `source` into tokens ending with one kEnd token. On a malformed token returns false with the
// message and the offset where it starts.
bool Tokenize(const std::string& source, std::vector<TToken>& tokens, std::string& message, int& offset);

}  // namespace pel::script
