#include "framework/labels.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace pel {
namespace {

std::mutex gLabelLock;
std::unordered_map<const TPelComponent*, std::string>* gLabels = nullptr;
// Set once the first label is recorded, so that destroying components costs one load until then.
std::atomic<bool> gAnyLabel{false};

}  // namespace

void SetComponentLabel(const TPelComponent* component, const std::string& label) {
  if (!component || label.empty()) return;
  std::lock_guard<std::mutex> guard(gLabelLock);
  // Never freed: components may be destroyed during static destruction, after any table would be.
  if (!gLabels) gLabels = new std::unordered_map<const TPelComponent*, std::string>();
  (*gLabels)[component] = label;
  gAnyLabel.store(true, std::memory_order_release);
}

std::string ComponentLabel(const TPelComponent* component) {
  if (!gAnyLabel.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> guard(gLabelLock);
  auto it = gLabels->find(component);
  return it == gLabels->end() ? std::string() : it->second;
}

void ForgetComponentLabel(const TPelComponent* component) {
  if (!gAnyLabel.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(gLabelLock);
  gLabels->erase(component);
}

}  // namespace pel
