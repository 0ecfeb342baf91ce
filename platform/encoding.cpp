/*
 * Turns zero-terminated 8-bit text into UTF-8 by mapping each byte to a code point and encoding
 * that; text of uncertain origin is first tested as UTF-8 and converted only when the test fails.
 */
#include "platform/encoding.h"

namespace pel {
namespace {

// 0x80..0x9f of Windows-1252; zero marks the five unassigned bytes.
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough, as the largest code point the table yields is 0x2122. The euro sign,
    // 0x20AC, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(const unsigned char* p) {
  while (*p) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int extra = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (*p == 0xC0 || *p == 0xC1)) return false;
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      // The terminating zero is no continuation byte either, so a sequence cut off by the end of
      // the text fails here before p can pass the end.
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] != 0) return kHigh[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(*p)));
  return out;
}

std::string MessageToUtf8(const char* text) {
  if (!text) return "";
  // A lone E9 at the end of a text fails the test and comes out as C3 A9.
  if (IsValidUtf8(reinterpret_cast<const unsigned char*>(text))) return text;
  return Cp1252ToUtf8(text);
}

}  // namespace pel
