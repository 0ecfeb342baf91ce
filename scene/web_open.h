// TWebOpen opens a web address in the user's browser or downloads it; downloads finish on the platform's
// download thread and wait in its queue, and the application's update step hands each result to its
// command (ResponseText, Pending) and runs the OnResponse lists under the completed-downloads lock.
// Execute and RunCompletedDownloads run on the main thread.
#pragma once

#include <cstdint>

#include "framework/command.h"

namespace pel {

class TWebOpen : public TCommand {
 public:
  static constexpr uint8_t kClassId = 62;
  // A command that goes away takes its running download and its queued result with it.
  ~TWebOpen() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // Opens Url in the browser, or starts downloading it unless a download of this command still runs.
  void Execute() override;

  char* Url = nullptr;
  char* ResponseText = nullptr;
  uint8_t OpenInBrowser = 0;
  TPelComponentList* OnResponse = nullptr;

  // Set from the start of a download until its result has been handed over.
  uint8_t Pending = 0;
  // Number of the latest download this command started; results come back by command, not by number.
  int32_t RequestHandle = 0;
};

// Longest address handed to the browser or the download, in bytes; longer ones are cut.
constexpr int32_t kMaxUrlLength = 1023;

// Hands the finished downloads to their commands, then runs each one's OnResponse in completion order.
// Does nothing when no download has finished.
void RunCompletedDownloads();

}  // namespace pel
