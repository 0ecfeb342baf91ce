/*
 * Cuts script source into tokens in one pass from left to right. Each round skips white space and
 * comments, then lets the first character choose between a name, a number, a text and punctuation.
 * The first malformed token ends the pass with a message and an offset; otherwise the list closes
 * with an end token, which the parser needs as a stop.
 */
#include "tools/script/lexer.h"

#include <cctype>
#include <cstdlib>

namespace pel::script {
namespace {

// The cast matters because isalpha is undefined for negative char values, which bytes above 127
// can be.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Longest first, so that "<<=" is not read as "<<" and "=".
const char* const kPunctuation[] = {"<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
                                    "*=",  "/=",  "%=", "&=", "|=", "^=", "++", "--", "::", "+",  "-",  "*",
                                    "/",   "%",   "&",  "|",  "^",  "~",  "!",  "<",  ">",  "=",  "?",  ":",
                                    ";",   ",",   ".",  "(",  ")",  "[",  "]",  "{",  "}"};

}  // namespace

bool Tokenize(const std::string& s, std::vector<TToken>& tokens, std::string& message, int& offset) {
  tokens.clear();
  size_t i = 0;
  const size_t n = s.size();
  auto fail = [&](size_t at, std::string text) {
    message = std::move(text);
    offset = static_cast<int>(at);
    return false;
  };
  while (true) {
    while (i < n) {
      if (std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
      } else if (s.compare(i, 2, "//") == 0) {
        while (i < n && s[i] != '\n') ++i;
      } else if (s.compare(i, 2, "/*") == 0) {
        const size_t end = s.find("*/", i + 2);
        if (end == std::string::npos) return fail(i, "the comment is not closed with */");
        i = end + 2;
      } else {
        break;
      }
    }
    // Kind starts as kEnd, so at the end of the source the token is pushed as it is, with the
    // source length as its offset.
    TToken t;
    t.Offset = static_cast<int>(i);
    if (i >= n) {
      tokens.push_back(t);
      return true;
    }
    const char c = s[i];
    if (IsNameStart(c)) {
      size_t j = i;
      while (j < n && IsNameChar(s[j])) ++j;
      t.Kind = TTok::kName;
      t.Text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      if (c == '0' && j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j == i + 2) return fail(i, "expected hexadecimal digits after 0x");
        t.Kind = TTok::kInt;
        // An overlong number makes strtoull saturate, and the digit count in the next line rejects
        // it: nine digits fail even when the leading ones are zero.
        const unsigned long long v = std::strtoull(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16);
        if (j - i - 2 > 8 || v > 0xFFFFFFFFull) return fail(i, "the number does not fit in 32 bits");
        t.Int = static_cast<int64_t>(v);
      } else {
        bool isFloat = false;
        while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j < n && s[j] == '.') {
          isFloat = true;
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
          // Looks ahead before accepting an exponent: "2e5" and "2e-5" are floats, but in "2em"
          // the 'e' is left unread and the letter check below reports it.
          size_t k = j + 1;
          if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
            isFloat = true;
            j = k;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
          }
        }
        t.Literal = s.substr(i, j - i);
        if (isFloat) {
          t.Kind = TTok::kFloat;
          t.Float = std::strtod(t.Literal.c_str(), nullptr);
          if (j < n && (s[j] == 'f' || s[j] == 'F')) ++j;  // 1.5f reads as 1.5
        } else {
          t.Kind = TTok::kInt;
          // The length is checked before converting, so strtoll sees at most ten digits and cannot
          // overflow.
          if (t.Literal.size() > 10) return fail(i, "the number does not fit in 32 bits");
          t.Int = std::strtoll(t.Literal.c_str(), nullptr, 10);
          // 2147483648 is let through because the minus is a token of its own; the parser joins
          // them into -2147483648.
          if (t.Int > 2147483648LL) return fail(i, "the number does not fit in 32 bits");
        }
      }
      // Catches "12abc" at the 'a', and "3f" too, since the suffix is accepted only on floats.
      if (j < n && IsNameChar(s[j])) return fail(j, "unexpected letter after a number");
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      t.Kind = TTok::kText;
      while (true) {
        if (j >= n || s[j] == '\n') return fail(i, "the text is not closed with \"");
        if (s[j] == '"') break;
        if (s[j] == '\\') {
          // A backslash at the very end gives 0 here and so ends up as an unknown escape, without
          // reading past the source.
          const char e = j + 1 < n ? s[j + 1] : 0;
          if (e == 'n') {
            t.Text += '\n';
          } else if (e == 't') {
            t.Text += '\t';
          } else if (e == '"' || e == '\\') {
            t.Text += e;
          } else {
            return fail(j, "unknown escape in a text (use \\n \\t \\\" or \\\\)");
          }
          j += 2;
          continue;
        }
        t.Text += s[j++];
      }
      i = j + 1;
    } else {
      bool found = false;
      // The first match wins, so a new operator must stand before any shorter one that it begins
      // with. Near the end of the source compare uses the characters that are left.
      for (const char* p : kPunctuation) {
        const size_t len = std::char_traits<char>::length(p);
        if (s.compare(i, len, p) == 0) {
          t.Kind = TTok::kPunct;
          t.Text = p;
          i += len;
          found = true;
          break;
        }
      }
      if (!found) return fail(i, std::string("unexpected character '") + c + "'");
    }
    tokens.push_back(std::move(t));
  }
}

}  // namespace pel::script
