/*
 * Handles null and negative starts before forwarding queries to the framework's string helpers,
 * while the makers size a block, fill it and hand it back.
 */
#include "vm/builtins_text.h"

#include <cstring>

#include "framework/heap.h"
#include "framework/text.h"

namespace pel {

int32_t TextLength(const char* s) {
  return StrLen(s);
}

int32_t FindText(const char* pattern, const char* s, int32_t start) {
  if (!pattern || !*pattern || !s) return -1;
  return StrPos(pattern, s, start < 0 ? 0 : start);
}

int32_t TextToInt(const char* s) {
  return StrToInt(s);
}

int32_t FirstByte(const char* s) {
  // The unsigned cast keeps byte 0xE9 at 233; a signed char would give -23.
  return s ? static_cast<uint8_t>(*s) : 0;
}

char* IntToText(int32_t i) {
  // The longest result, -2147483648, takes 11 characters plus the terminator.
  char digits[12];
  IntToStr(i, digits);
  auto* text = static_cast<char*>(AllocBlock(std::strlen(digits) + 1));
  std::memcpy(text, digits, std::strlen(digits) + 1);
  return text;
}

char* CopyText(const char* s, int32_t start, int32_t count) {
  const int64_t length = StrLen(s);
  int64_t first = start;
  // Taken before first is raised to 0, so start -2 with count 5 ends at 3 and copies three bytes.
  // In 64 bits the sum cannot overflow.
  int64_t end = first + (count > 0 ? count : 0);
  if (first < 0) first = 0;
  if (end > length) end = length;
  const int64_t n = end > first ? end - first : 0;
  // The block is zero-filled, so the terminator is already in place after the copied bytes.
  auto* text = static_cast<char*>(AllocBlock(static_cast<size_t>(n) + 1));
  if (n > 0) SubStr(s, text, static_cast<int32_t>(first), static_cast<int32_t>(n));
  return text;
}

char* ByteToText(int32_t code) {
  auto* text = static_cast<char*>(AllocBlock(2));
  text[0] = static_cast<char>(static_cast<uint8_t>(code & 0xff));
  text[1] = 0;
  return text;
}

}  // namespace pel
