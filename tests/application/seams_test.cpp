// The seams: a provided table must fill every operation, an absent one is named in the report, and the
// application reaches the models seam when it is created and destroyed.
#include "application/seams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application.h"
#include "framework/registry.h"

namespace pel {
namespace {

// Checks how tables of operations are installed, reported and called by the application. A
// recording models table appends to this shared log, so a test can read the order in which the
// application calls it.
std::vector<std::string> gCalls;

TModelsSeam RecordingModels() {
  TModelsSeam seam;
  seam.Provider = "recording models";
  seam.Create = [](TPelApplication*) { gCalls.push_back("create"); };
  seam.RemoveAll = [](TPelApplication*) { gCalls.push_back("remove-all"); };
  seam.Destroy = [](TPelApplication*) { gCalls.push_back("destroy"); };
  // Does nothing but must be set, since installing a provided table with an empty operation ends
  // the process.
  seam.Update = [](TPelApplication*) {};
  seam.Render = [](TPelApplication*, TPelArrayList*) {};
  seam.ReleaseGraphics = [](TPelApplication*) { gCalls.push_back("release-graphics"); };
  seam.ReapplyCurrentModel = [](TPelApplication*) {};
  return seam;
}

class SeamsTest : public ::testing::Test {
 protected:
  // Installed tables outlive a test, so an empty set replaces them. It is accepted because a seam
  // without a provider counts as absent.
  void TearDown() override { InstallSeams(TSeams()); }
};

TEST_F(SeamsTest, TheApplicationReachesTheModelsSeamThroughItsLife) {
  TSeams seams;
  seams.Models = RecordingModels();
  // Must come before the application is created, or the create call would not reach the recording
  // table.
  InstallSeams(seams);
  gCalls.clear();
  TPelApplication* app = CreateComponent<TPelApplication>();
  app->ReleaseGraphics();
  delete app;
  EXPECT_EQ(gCalls, (std::vector<std::string>{"create", "release-graphics", "remove-all", "destroy"}));
}

TEST_F(SeamsTest, AbsentSeamsAreNamedInTheReport) {
  TSeams seams;
  seams.Models = RecordingModels();
  InstallSeams(seams);
  const std::string report = SeamReport();
  EXPECT_NE(report.find("models: recording models\n"), std::string::npos);
  EXPECT_NE(report.find("audio: absent\n"), std::string::npos);
  EXPECT_NE(report.find("collisions: absent\n"), std::string::npos);
}

TEST_F(SeamsTest, AProvidedSeamWithAMissingOperationIsFatal) {
  TSeams seams;
  seams.Models = RecordingModels();
  seams.Models.Render = nullptr;
  // The death check runs the statement in a child process, so the failed installation leaves this
  // process's tables alone.
  EXPECT_DEATH(InstallSeams(seams), "the models seam of recording models leaves Render out");
  TSeams audio;
  // Naming a provider is enough to require the whole table, and Open is the operation reported.
  audio.Audio.Provider = "half an audio";
  EXPECT_DEATH(InstallSeams(audio), "the audio seam of half an audio leaves Open out");
}

}  // namespace
}  // namespace pel
