// Helpers over zero-terminated 8-bit texts, the text representation of project data and scripts.
// The functions keep the exact behaviour scripts observe (no validation in StrToInt, -1 from StrPos when
// absent). Pure functions: any thread.
#pragma once

#include <cstdint>

namespace pel {

// The one shared empty text: string properties start as this, and the managed heap never frees it.
char* EmptyText();

int32_t StrLen(const char* text);
void StrCopy(char* dest, const char* src);
void StrCat(char* dest, const char* src);
// Writes decimal digits with a leading '-' for negative values; dest needs 12 bytes.
void IntToStr(int32_t value, char* dest);
// A leading '-' negates; every following byte c adds (c - 48) to ten times the running value.
int32_t StrToInt(const char* text);
// Offset of the first occurrence of needle at or after startOffset, or -1.
int32_t StrPos(const char* needle, const char* haystack, int32_t startOffset);
bool StrEquals(const char* a, const char* b);
// Copies count bytes from src + start into dest and terminates dest after them.
void SubStr(const char* src, char* dest, int32_t start, int32_t count);

}  // namespace pel
