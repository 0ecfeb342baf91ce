/*
 * Parses a text script into a list of key events and replays them into the input layer by frame
 * number. Loading checks the whole list up front, and applying then just moves a cursor forward
 * through it, which works because the loader rejects events out of frame order. List and cursor
 * are shared state, so loading comes before the first applied frame.
 */
#include "app/scripted_input.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "framework/fatal.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "tools/vm_text/vm_text.h"

namespace pel {
namespace {

struct TInputEvent {
  long long Frame;
  bool Down;
  int VirtualKey;
};

std::vector<TInputEvent> gEvents;
size_t gNext = 0;

}  // namespace

void LoadScriptedInput(const std::string& path) {
  gEvents.clear();
  gNext = 0;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path.c_str(), bytes, false))
    FatalError(("Cannot read the input script " + path).c_str());
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // The comment goes first, so a line holding nothing else yields no words and is skipped,
    // though it still counts in error positions.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string frame, action, key, extra;
    if (!(words >> frame)) continue;
    auto fail = [&](const std::string& why) {
      FatalError((path + ":" + std::to_string(number) + ": " + why).c_str());
    };
    if (!(words >> action >> key) || (words >> extra)) fail("expected FRAME down|up KEY");
    char* end = nullptr;
    const long long at = std::strtoll(frame.c_str(), &end, 10);
    if (*end || at < 0) fail("\"" + frame + "\" is not a frame number");
    if (action != "down" && action != "up") fail("expected down or up, not \"" + action + "\"");
    int code = 0;
    char character = 0;
    if (KeyCharacterOf(key, character)) {
      code = KeyMap[static_cast<unsigned char>(character)];
    } else {
      code = static_cast<int>(std::strtol(key.c_str(), &end, 10));
      if (*end || code <= 0 || code > 255) fail("no key is named \"" + key + "\"");
    }
    // Equal frames pass, so several keys can change in one frame: 5, 5 is accepted, 5, 4 is not.
    if (!gEvents.empty() && at < gEvents.back().Frame) fail("the events must come in frame order");
    gEvents.push_back({at, action == "down", code});
  }
}

void ApplyScriptedInput(long long frame) {
  // Comparing with <= also delivers events of skipped frames: with events at 3 and 5, a first call
  // for 5 applies both, in script order.
  while (gNext < gEvents.size() && gEvents[gNext].Frame <= frame) {
    const TInputEvent& e = gEvents[gNext++];
    if (e.VirtualKey >= kVkMouseLeft && e.VirtualKey <= kVkMouseRight) {
      RecordMouseButton(e.VirtualKey, e.Down);
    } else if (e.Down) {
      RecordKeyDown(e.VirtualKey, false);
    } else {
      RecordKeyUp(e.VirtualKey);
    }
  }
}

}  // namespace pel
