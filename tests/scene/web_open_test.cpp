// TWebOpen: downloads complete on the main thread through RunCompletedDownloads (a failed one too), a
// pending download is not started twice, a command that goes away takes its download with it, and the
// browser is started as xdg-open with the address as its only argument.
#include "scene/web_open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "scene_fixture.h"

namespace pel::test {
namespace {

// Runs RunCompletedDownloads until the log has `entries` entries or a generous deadline passes.
void PumpUntil(size_t entries) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (RecordLog().size() < entries && std::chrono::steady_clock::now() < deadline) {
    RunCompletedDownloads();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class WebOpenTest : public SceneTest {};

// Nothing listens on port 1 of the loopback address, so the download fails at once.
char kRefused[] = "http://127.0.0.1:1/page.txt";

TEST_F(WebOpenTest, AFailedDownloadStillCompletesAndKeepsTheText) {
  auto* web = Command<TWebOpen>();
  web->Url = kRefused;
  char previous[] = "previous";
  web->ResponseText = previous;
  Record(web->OnResponse, "response");

  web->Execute();
  EXPECT_TRUE(web->Pending);
  web->Execute();  // still pending: no second download
  PumpUntil(1);
  ASSERT_EQ(Tags(), std::vector<std::string>{"response"});
  EXPECT_FALSE(web->Pending);
  EXPECT_STREQ(web->ResponseText, "previous");
  // Only one download was started, so nothing more arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunCompletedDownloads();
  EXPECT_EQ(RecordLog().size(), 1u);
}

TEST_F(WebOpenTest, ACommandThatGoesAwayTakesItsDownloadWithIt) {
  auto* gone = Command<TWebOpen>();
  gone->Url = kRefused;
  Record(gone->OnResponse, "gone");
  auto* kept = Command<TWebOpen>();
  kept->Url = kRefused;
  Record(kept->OnResponse, "kept");
  gone->Execute();
  kept->Execute();
  delete gone;
  PumpUntil(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunCompletedDownloads();
  EXPECT_EQ(Tags(), std::vector<std::string>{"kept"});
}

TEST_F(WebOpenTest, BrowserGetsTheAddressAsItsOnlyArgument) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("pel_web_open_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const fs::path record = dir / "record.txt";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"" << record.string()
           << ".part\" && mv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
  SetBatchMode(false);

  auto* web = Command<TWebOpen>();
  // Shell syntax must arrive as plain text; an address longer than 1023 bytes is cut there.
  std::string url = "http://example.invalid/a b;echo x $(id) 'q'";
  std::string longUrl = url + std::string(2000, 'z');
  web->Url = longUrl.data();
  web->OpenInBrowser = 255;
  Record(web->OnResponse, "response");
  web->Execute();
  EXPECT_FALSE(web->Pending);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setenv("PATH", savedPath.c_str(), 1);
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\n[" + longUrl.substr(0, 1023) + "]\n");
  RunCompletedDownloads();
  EXPECT_TRUE(RecordLog().empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pel::test
