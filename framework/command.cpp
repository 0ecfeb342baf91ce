/*
 * Runs the producers that build a content's product and the command lists of states. Regenerate
 * publishes a content and a fresh stack through two globals, and each producer's Execute passes
 * them to Produce. The globals are unlocked, so only one thread at a time may regenerate.
 */
#include "framework/command.h"

#include "framework/content.h"
#include "framework/state.h"

namespace pel {

void TLogicalGroup::DeclareProperties(TPelPropertyList* list) {
  TCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Children, ptComponentList);
}

// ---- Content ----

namespace {
TContent* gContent = nullptr;
TPelArrayList* gStack = nullptr;
}  // namespace

TContent* CurrentContent() {
  return gContent;
}
TPelArrayList* CurrentProducerStack() {
  return gStack;
}

void TContent::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Producers, ptComponentList);
}

void TContentProducer::Execute() {
  Produce(gContent, gStack);
}

void Regenerate(TContent* content) {
  // Saved and restored so that a producer can regenerate another content and then carry on with
  // its own.
  TContent* savedContent = gContent;
  TPelArrayList* savedStack = gStack;
  TPelArrayList* stack = TPelArrayList::CreateNonOwning();
  gContent = content;
  gStack = stack;

  content->Producers->RunList();
  // The top of the stack becomes the product and leftovers below it are deleted; with an empty
  // stack, AdoptProduct is not called.
  if (stack->Count > 0) content->AdoptProduct(static_cast<TPelObject*>(stack->Pop()));
  while (stack->Count > 0) delete static_cast<TPelObject*>(stack->Pop());
  content->Dirty = 0;
  content->Producers->Dirty = 0;

  delete stack;
  gContent = savedContent;
  gStack = savedStack;
}

// ---- States ----

void TStateBase::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, OwnedItems, ptComponentList);
  PEL_PROPERTY(list, OnStart, ptComponentList);
  PEL_PROPERTY(list, OnUpdate, ptComponentList);
  PEL_PROPERTY(list, OnRender, ptComponentList);
  PEL_PROPERTY(list, OnLeave, ptComponentList);
}

void TStateBase::Update() {
  OnUpdate->RunList();
  // Rendering commands are only updated here, not run.
  OnRender->UpdateList();
}

void SwitchState(TStateBase** current, TStateBase* newState) {
  TStateBase* old = *current;
  *current = newState;
  // The new state is already current while the old one's OnLeave list runs, and OnStart follows
  // last.
  if (old) old->OnLeave->RunList();
  if (newState) newState->OnStart->RunList();
}

}  // namespace pel
