#include "framework/text.h"

#include <cstring>

namespace pel {

char* EmptyText() {
  static char empty[1] = {0};
  return empty;
}

int32_t StrLen(const char* text) {
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

void StrCopy(char* dest, const char* src) {
  std::strcpy(dest, src ? src : "");
}

void StrCat(char* dest, const char* src) {
  std::strcat(dest, src ? src : "");
}

void IntToStr(int32_t value, char* dest) {
  // Work in 64 bits so that the most negative value has a magnitude.
  int64_t v = value;
  char digits[12];
  int n = 0;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *dest++ = '-';
  while (n > 0) *dest++ = digits[--n];
  *dest = 0;
}

int32_t StrToInt(const char* text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  // Unsigned arithmetic: overflow wraps like the 32-bit original instead of being undefined.
  uint32_t value = 0;
  for (; *text; ++text) value = value * 10u + static_cast<uint32_t>(static_cast<uint8_t>(*text) - 48);
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t StrPos(const char* needle, const char* haystack, int32_t startOffset) {
  if (!needle || !haystack) return -1;
  int32_t hayLen = StrLen(haystack);
  int32_t needleLen = StrLen(needle);
  if (startOffset < 0) startOffset = 0;
  // Compared as a difference: a start near the largest offset must not overflow into a match.
  for (int32_t i = startOffset; i <= hayLen - needleLen; ++i) {
    if (std::memcmp(haystack + i, needle, static_cast<size_t>(needleLen)) == 0) return i;
  }
  return -1;
}

bool StrEquals(const char* a, const char* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

void SubStr(const char* src, char* dest, int32_t start, int32_t count) {
  if (count > 0) std::memcpy(dest, src + start, static_cast<size_t>(count));
  dest[count > 0 ? count : 0] = 0;
}

}  // namespace pel
