// The text built-in functions of the script language over zero-terminated 8-bit texts. A null text
// counts as the empty text everywhere. Functions that make a text take a fresh block from the managed
// heap, so the result lives until a collection finds no root holding it. Any thread.
#pragma once

#include <cstdint>

namespace pel {

// Bytes before the terminating zero.
int32_t TextLength(const char* s);
// Position of the first occurrence of pattern in s that begins at or after start, or -1. An empty
// pattern never matches; a negative start searches from 0, a start past the end finds nothing.
int32_t FindText(const char* pattern, const char* s, int32_t start);
// A leading "-" negates; every other byte adds its code minus 48 to ten times the value (wrapping).
int32_t TextToInt(const char* s);
// The first byte as 0..255; 0 for the empty text.
int32_t FirstByte(const char* s);

// The decimal form of i, with "-" for negatives and no leading zeros.
char* IntToText(int32_t i);
// The count bytes of s from position start, clipped to the text: only the bytes of start .. start +
// count - 1 that lie inside s are copied, so a range off either end never reads outside the text.
char* CopyText(const char* s, int32_t start, int32_t count);
// One byte, the low byte of code, then the terminating zero.
char* ByteToText(int32_t code);

}  // namespace pel
