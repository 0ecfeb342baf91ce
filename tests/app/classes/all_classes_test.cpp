#include "app/classes/all_classes.h"

#include <gtest/gtest.h>

#include <memory>

#include "application/app_state.h"
#include "application/application.h"
#include "content/mesh.h"
#include "framework/reader.h"
#include "framework/registry.h"
#include "framework/writer.h"
#include "tests/framework/project_fixtures.h"

namespace pel {
namespace {

// The sample project the player carries stores exactly these ten application properties: RefId,
// OnAppStart, OnUpdate, OnRender, Assets, WindowTitle, UseFullScreen, ResolutionIndex, ShowPointer and
// Silent. Rebuilt with the real class table, its application header must be the same bytes.
TEST(AllClassesTest, ApplicationHeaderOfTheSampleProject) {
  RegisterAllClasses();
  std::unique_ptr<TPelApplication> app(CreateComponent<TPelApplication>());
  int persistable = 0;
  TPelPropertyList* props = app->Properties();
  for (int32_t i = 0; i < props->Count; ++i) persistable += props->Get(i)->Transient ? 0 : 1;
  EXPECT_EQ(props->Count, 53);
  EXPECT_EQ(persistable, 40);

  CreateComponent<TSetAppState>(app->OnAppStart)->State = app.get();  // gives the application a RefId
  CreateComponent<TLogicalGroup>(app->OnUpdate);
  CreateComponent<TLogicalGroup>(app->OnRender);
  CreateComponent<TMesh>(app->Assets);
  app->WindowTitle = CopyProjectText("Sample", 6);
  app->UseFullScreen = 255;
  app->ResolutionIndex = 0;
  app->ShowPointer = 255;
  app->Silent = 255;

  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(TPelBinaryWriter().Write(app.get(), block, &error)) << error;
  const std::vector<uint8_t> main = test::MainStreamOf(block);
  ASSERT_GE(main.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(main.begin(), main.begin() + 8),
            (std::vector<uint8_t>{63, 0x2B, 0x83, 0x04, 0x80, 0x40, 1, 65}));

  std::unique_ptr<TPelComponent> read(ReadProjectBlock(block.data(), block.size(), &error));
  ASSERT_NE(read, nullptr) << error;
  EXPECT_EQ(test::CompareTrees(app.get(), read.get()), "");
  auto* readApp = static_cast<TPelApplication*>(read.get());
  EXPECT_EQ(static_cast<TSetAppState*>(readApp->OnAppStart->GetComponent(0))->State, readApp);
  EXPECT_EQ(readApp->RefId, 0);
  ReleaseProjectData();
}

// Every shipped class sits under the identifier the format gives its name, and a known class that nothing
// registers is named when a project uses it.
TEST(AllClassesTest, ShippedClassesTakeTheirFormatIdentifiers) {
  RegisterAllClasses();
  RegisterAllClasses();  // a second run registers the same classes again without a clash
  auto& m = TPelComponentManager::Instance();
  int registered = 0;
  for (int id = 0; id < kClassIdCount; ++id) {
    const TPelComponentInfo* info = m.InfoForId(id);
    if (!info) continue;
    ++registered;
    EXPECT_STREQ(info->ClassName, FormatClassName(id)) << "identifier " << id;
  }
  EXPECT_GT(registered, 0);
  for (int id = kClassIdCount; id < kClassSlotCount; ++id) EXPECT_EQ(m.InfoForId(id), nullptr) << id;
}

// A new component of every shipped class holds exactly its descriptors' defaults, so that a field
// initializer never disagrees with the default the project format assumes.
TEST(AllClassesTest, NewComponentsStartAtTheirPropertyDefaults) {
  RegisterAllClasses();
  auto& m = TPelComponentManager::Instance();
  for (int id = 0; id < kClassIdCount; ++id) {
    TPelComponentInfo* info = m.InfoForId(id);
    if (!info) continue;
    std::unique_ptr<TPelComponent> c(info->Create(nullptr));
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->Transient) continue;
      // Bound to process-wide state (the mixer's channels), which keeps start values of its own.
      if (p->FixedAddress) continue;
      if (p->PropertyType == ptString) {  // texts start as the empty text, which is stored like any other
        EXPECT_STREQ(GetProperty(c.get(), p).String, "") << info->ClassName << "." << p->Name;
        continue;
      }
      EXPECT_TRUE(IsDefaultValue(p, GetProperty(c.get(), p))) << info->ClassName << "." << p->Name;
    }
  }
}

}  // namespace
}  // namespace pel
