// Collision checks between model categories: the pairs a project declares with TDefineCollision, and the
// frame's collision step that tests every active model of the first category against every active model
// of the second, runs both models' OnHit lists for each colliding pair and, for checks that ask for it,
// stops the first model. One TCollisionChecks per application (its Collisions), created with the first
// declaration. Main thread; collision lists run synchronously in the middle of the walk.
#pragma once

#include <cstdint>
#include <vector>

#include "application/seams.h"
#include "framework/command.h"
#include "scene/collision_index.h"

namespace pel {

class TModel;
class TModels;
class TPelApplication;
class TPelArrayList;

struct TCollisionCheck {
  int32_t CategoryA = 0;
  int32_t CategoryB = 0;
  // 0: the collision lists only; 1: also stop the CategoryA model.
  uint8_t Action = 0;
};

class TCollisionChecks {
 public:
  explicit TCollisionChecks(TPelApplication* application) : Application(application) {}

  // Appends a check for (a, b) unless one exists (whose action then stays), and makes sure the registry
  // has both category lists.
  void AddCheck(int32_t a, int32_t b, uint8_t action);
  // The frame's step: every check in declaration order, then the registry's flush. Pairs are found
  // through the broad phase, with the same pairs, in the same order, as RunChecksPlain.
  void RunChecks();
  // The same step as a plain walk over every pair: the definition the broad phase is held to.
  void RunChecksPlain();

  std::vector<TCollisionCheck> Checks;
  // The models that collided with the model being tested (scratch).
  std::vector<TModel*> Hits;
  // The CategoryB of the check being run.
  int32_t CheckCategory = 0;
  TPelApplication* Application = nullptr;

 private:
  TModels* Registry() const;
  float Time() const;
  void RunCheckPlain(const TCollisionCheck& check);
  void RunCheckIndexed(const TCollisionCheck& check);
  // Runs the response for m and its Hits; true when it may have changed anything the tests read (a
  // collision list ran, or the model was stopped).
  bool Respond(TModel* m, uint8_t action);
  bool RespondQuietly(TModel* m, int32_t mIndex);
  void Stop(TModel* m);
  bool StillCollides(TModel* m);

  TCollisionIndex index_;
  std::vector<int32_t> hitIndices_;
};

// The collision checks of the component's application, created on first use; null without an application.
TCollisionChecks* CollisionChecksOf(TPelComponent* component);

// Declares a pair of categories to test every frame.
class TDefineCollision : public TCommand {
 public:
  static constexpr uint8_t kClassId = 108;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  int32_t CategoryA = 0;
  int32_t CategoryB = 0;
  uint8_t Action = 0;
};

// The collisions seam: Run is the frame's RunChecks, Release frees the application's checks.
TCollisionsSeam CollisionsSeam();

}  // namespace pel
