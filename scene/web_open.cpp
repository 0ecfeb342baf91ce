#include "scene/web_open.h"

#include <cstring>
#include <vector>

#include "framework/array_list.h"
#include "framework/heap.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace pel {

namespace {

// Commands whose download finished and whose OnResponse has not run yet (reference-only), with its lock.
// The heap lock may be taken inside this one (the lists allocate texts), never the other way round.
struct CompletedList {
  RecursiveLock lock;
  TPelArrayList commands;
  CompletedList() { commands.NonOwning = 1; }
};

CompletedList& Completed() {
  static CompletedList* list = new CompletedList();
  return *list;
}

// A managed text with the downloaded bytes; a zero byte in the data ends the text there for scripts.
char* NewResponseText(const std::vector<uint8_t>& data) {
  auto* text = static_cast<char*>(AllocBlock(data.size() + 1));
  std::memcpy(text, data.data(), data.size());
  text[data.size()] = 0;
  return text;
}

}  // namespace

TWebOpen::~TWebOpen() {
  CancelDownloads(this);
  CompletedList& completed = Completed();
  std::lock_guard<RecursiveLock> guard(completed.lock);
  for (int32_t i = 0; i < completed.commands.Count; ++i) {
    if (completed.commands.GetItem(i) == this) completed.commands.SetItem(i, nullptr);
  }
}

void TWebOpen::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Url, ptString)->MakeHeapRoot();
  PEL_PROPERTY(list, ResponseText, ptString)->MakeTransient()->MakeHeapRoot();
  PEL_PROPERTY(list, OpenInBrowser, ptBoolean);
  PEL_PROPERTY(list, OnResponse, ptComponentList);
}

void TWebOpen::Execute() {
  if (Pending) return;
  char address[kMaxUrlLength + 1];
  const char* url = Url ? Url : "";
  size_t length = std::strlen(url);
  if (length > static_cast<size_t>(kMaxUrlLength)) length = kMaxUrlLength;
  std::memcpy(address, url, length);
  address[length] = 0;
  if (OpenInBrowser) {
    OpenUrlInBrowser(address);
    return;
  }
  Pending = 1;
  ++RequestHandle;
  StartDownload(address, this);
}

void RunCompletedDownloads() {
  CompletedList& completed = Completed();
  if (HasCompletedDownloads()) {
    std::vector<CompletedDownload> results;
    TakeCompletedDownloads(results);
    std::lock_guard<RecursiveLock> guard(completed.lock);
    for (CompletedDownload& result : results) {
      auto* command = static_cast<TWebOpen*>(result.requester);
      if (!command) continue;
      // A failed or empty download still completes, keeping the previous text.
      if (result.succeeded && !result.data.empty()) command->ResponseText = NewResponseText(result.data);
      command->Pending = 0;
      completed.commands.Add(command);
    }
  }
  std::lock_guard<RecursiveLock> guard(completed.lock);
  if (completed.commands.Count == 0) return;
  // Lists run in completion order; a command whose list starts a new download is queued afresh by the
  // platform and comes back in a later frame.
  for (int32_t i = 0; i < completed.commands.Count; ++i) {
    auto* command = static_cast<TWebOpen*>(completed.commands.GetItem(i));
    if (command) command->OnResponse->RunList();
  }
  completed.commands.Clear();
}

}  // namespace pel
