// Content (bitmaps, meshes, samples) regenerates its data from a list of producers that pass intermediate
// objects to each other on a stack. The producer context (content being regenerated and its stack) is one
// process-wide pair, saved and restored so that a producer may regenerate other content in its run.
// Main thread only.
#pragma once

#include "framework/command.h"

namespace pel {

class TContent : public TPelComponent {
 public:
  void DeclareProperties(TPelPropertyList* list) override;
  // Takes ownership of the object left on top of the producer stack (adopts or copies its data, destroys it).
  virtual void AdoptProduct(TPelObject* produced) = 0;
  // True when the data must be rebuilt: the content or its producer list changed since the last regeneration.
  bool NeedsRegenerate() const { return Dirty || Producers->Dirty; }

  TPelComponentList* Producers = nullptr;
};

class TContentProducer : public TCommand {
 public:
  void Execute() override;
  // Pops its inputs from the stack (when present) and pushes what it produces.
  virtual void Produce(TContent* content, TPelArrayList* stack) = 0;
};

// Rebuilds content from its producers (see TContent).
void Regenerate(TContent* content);

// The content being regenerated and its producer stack; both null outside a regeneration.
TContent* CurrentContent();
TPelArrayList* CurrentProducerStack();

}  // namespace pel
