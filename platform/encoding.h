// Conversion of the project's 8-bit texts (Windows-1252) for the system, which speaks UTF-8.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace pel {

// The Unicode code point of a Windows-1252 byte (unassigned bytes map to themselves).
uint32_t Cp1252ToUnicode(uint8_t byte);
std::string Cp1252ToUtf8(const char* text);
// Texts of mixed origin (a project's message naming a file of the system): kept when they are valid
// UTF-8 already, otherwise read as Windows-1252.
std::string MessageToUtf8(const char* text);

}  // namespace pel
