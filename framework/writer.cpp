/*
 * Serialises a component tree into one binary block appended to the caller's buffer. A first walk
 * checks the tree and collects its components and reference targets, after which targets without a
 * RefId get one for the duration of the write. A recursive emit then puts class bytes, presence
 * bits and list counts into the main stream, and property values into a stream chosen by property
 * type. The streams and the trailer of sizes are joined only once everything has succeeded, so a
 * reported failure leaves the output as it was.
 */
#include "framework/writer.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "framework/reader.h"
#include "framework/registry.h"

namespace pel {

namespace {

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // Shifts fix the byte order whatever the host's: 0x01020304 is written as 04 03 02 01.
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  PutBytes(out, bytes, 4);
}

// A 0..1 float as the byte n that reads back as n / 255.
uint8_t UnitByte(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  // Rounds to the nearest step, halves upwards: 0.5 gives 127.5, stored as 128.
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

bool IsList(const TPelProperty* p) {
  return p->PropertyType == ptComponentList || p->PropertyType == ptExpression;
}

std::string Where(const TPelComponent* component, const TPelProperty* property) {
  return std::string(component->ClassName()) + "." + property->Name;
}

// Depth-first walk collecting the tree and checking what the reader will need of it.
struct TreeScan {
  std::vector<TPelComponent*> order;
  std::unordered_set<const TPelComponent*> members;
  std::unordered_set<const TPelComponent*> targets;
  std::string error;

  // The root is depth 1. Emit recurses without a limit of its own and relies on this check, which
  // also ends a walk through lists that lead back to an ancestor.
  bool Visit(TPelComponent* c, int depth) {
    if (depth > kMaxNestingDepth) {
      error = "components are nested more than " + std::to_string(kMaxNestingDepth) + " levels deep";
      return false;
    }
    TPelComponentInfo* info = c->ClassInfo();
    // Emit writes only the ClassId byte, so the table slot for that identifier must hold this very
    // entry.
    if (!info || !info->Registered || TPelComponentManager::Instance().InfoForId(info->ClassId) != info) {
      error = *c->ClassName()
                  ? std::string("class ") + c->ClassName() + " is not registered under a class identifier"
                  : "a component of an unnamed class is not registered under a class identifier";
      return false;
    }
    // Parents precede their children, in the order Emit visits them.
    order.push_back(c);
    members.insert(c);
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->Transient || !IsList(p)) continue;
      TPelComponentList* list = GetList(c, p);
      for (int32_t k = 0; k < list->Count; ++k) {
        if (!Visit(list->GetComponent(k), depth + 1)) return false;
      }
    }
    return true;
  }

  // Runs after Visit has finished, because a reference may point to a component that comes later
  // in the walk.
  bool CollectTargets() {
    for (TPelComponent* c : order) {
      TPelPropertyList* props = c->Properties();
      for (int32_t i = 0; i < props->Count; ++i) {
        const TPelProperty* p = props->Get(i);
        if (p->Transient || p->PropertyType != ptComponentRef) continue;
        TPelComponent* target = GetProperty(c, p).Component;
        if (!target) continue;
        if (!members.count(target)) {
          error = Where(c, p) + " refers to a component outside the tree";
          return false;
        }
        targets.insert(target);
      }
    }
    return true;
  }
};

}  // namespace

// Decides both the presence bit and whether Emit writes a value, so the two agree. Null or empty
// texts and binaries without bytes count as not stored, whatever the property's default.
bool IsStoredValue(const TPelProperty* property, const TPropValue& value) {
  if (property->Transient) return false;
  switch (property->PropertyType) {
    case ptString:
      return value.String != nullptr && value.String[0] != 0;
    case ptBinary:
      return value.Binary.Size > 0;
    case ptPointer:
      return false;
    default:
      return !IsDefaultValue(property, value);
  }
}

bool TPelBinaryWriter::SetError(std::string message) {
  // The first error is kept; the constant false lets callers return the call directly.
  if (error_.empty()) error_ = std::move(message);
  return false;
}

bool TPelBinaryWriter::Write(TPelComponent* root, std::vector<uint8_t>& out, std::string* error) {
  error_.clear();
  main_.clear();
  for (auto& s : streams_) s.clear();

  TreeScan scan;
  if (!scan.Visit(root, 1) || !scan.CollectTargets()) {
    if (error) *error = scan.error;
    return false;
  }

  // RefIds: kept where positive, fresh numbers for the remaining targets in depth-first order.
  std::vector<int32_t> savedIds;
  savedIds.reserve(scan.order.size());
  std::unordered_set<int32_t> kept;
  int64_t largest = 0;
  bool ok = true;
  for (TPelComponent* c : scan.order) {
    savedIds.push_back(c->RefId);
    if (c->RefId <= 0) continue;
    if (!kept.insert(c->RefId).second) {
      // The loop carries on after a duplicate because the restore further down needs a savedIds
      // entry for every component.
      ok = SetError("two components carry RefId " + std::to_string(c->RefId));
    }
    largest = std::max<int64_t>(largest, c->RefId);
  }
  for (TPelComponent* c : scan.order) {
    if (!ok) break;
    if (c->RefId > 0 || !scan.targets.count(c)) continue;
    if (largest >= 0x7FFFFFFF) {
      ok = SetError("no RefId is left for a referenced component");
      break;
    }
    // Numbers continue above the largest kept one: with 3 and 7 in use, the next two targets get 8
    // and 9.
    c->RefId = static_cast<int32_t>(++largest);
  }

  if (ok) ok = Emit(root);
  // Undoes the temporary numbers on success and failure alike; savedIds runs parallel to
  // scan.order.
  for (size_t i = 0; i < scan.order.size(); ++i) scan.order[i]->RefId = savedIds[i];

  size_t total = main_.size() + kTrailerSize;
  for (auto& s : streams_) total += s.size();
  // Keeps the sizes in the trailer within a signed 32-bit integer.
  if (ok && total > 0x7FFFFFFFu) ok = SetError("the block would be more than 2 GiB long");
  if (!ok) {
    if (error) *error = error_;
    return false;
  }

  const size_t start = out.size();
  out.reserve(start + total);
  PutBytes(out, main_.data(), main_.size());
  for (auto& s : streams_) PutBytes(out, s.data(), s.size());
  for (auto& s : streams_) PutInt32(out, static_cast<int32_t>(s.size()));
  // The closing field leaves out its own four bytes: a block of 100 bytes ends with 96.
  PutInt32(out, static_cast<int32_t>(total - 4));
  return true;
}

// Writes a component's class byte, presence bits and own values before any of its children, so
// values in each stream follow depth-first order.
bool TPelBinaryWriter::Emit(TPelComponent* c) {
  main_.push_back(c->ClassInfo()->ClassId);
  TPelPropertyList* props = c->Properties();

  // Presence bits, least significant first, starting a fresh byte for each component.
  uint8_t bits = 0;
  int bit = 0;
  for (int32_t i = 0; i < props->Count; ++i) {
    const TPelProperty* p = props->Get(i);
    if (p->Transient) continue;
    // With three properties of which the first and third are stored, the byte is 1 + 4 = 5.
    // Transient properties take no bit, but list properties do.
    if (IsStoredValue(p, GetProperty(c, p))) bits = static_cast<uint8_t>(bits | (1u << bit));
    if (++bit == 8) {
      main_.push_back(bits);
      bits = 0;
      bit = 0;
    }
  }
  // Flushes a partly filled byte; exactly eight properties need no second one.
  if (bit > 0) main_.push_back(bits);

  for (int32_t i = 0; i < props->Count; ++i) {
    const TPelProperty* p = props->Get(i);
    // Transient properties need no test here, since IsStoredValue turns them down.
    if (IsList(p)) continue;
    const TPropValue value = GetProperty(c, p);
    if (IsStoredValue(p, value) && !EmitValue(c, p, value)) return false;
  }

  for (int32_t i = 0; i < props->Count; ++i) {
    const TPelProperty* p = props->Get(i);
    if (!IsList(p) || p->Transient) continue;
    TPelComponentList* list = GetList(c, p);
    if (list->Count == 0) continue;
    if (list->Count > kMaxListCount) {
      return SetError(Where(c, p) + " has " + std::to_string(list->Count) +
                      " children; a list stores at most " + std::to_string(kMaxListCount));
    }
    // Counts up to 254 take one byte. From 255 on, a marker byte 255 precedes the count, low byte
    // first: 300 becomes 255, 44, 1.
    if (list->Count < 255) {
      main_.push_back(static_cast<uint8_t>(list->Count));
    } else {
      main_.push_back(255);
      main_.push_back(static_cast<uint8_t>(list->Count));
      main_.push_back(static_cast<uint8_t>(list->Count >> 8));
    }
    for (int32_t k = 0; k < list->Count; ++k) {
      if (!Emit(list->GetComponent(k))) return false;
    }
  }
  return true;
}

bool TPelBinaryWriter::EmitValue(TPelComponent* c, const TPelProperty* p, const TPropValue& v) {
  std::vector<uint8_t>& s = streams_[p->PropertyType];
  switch (p->PropertyType) {
    case ptScalar:
      s.push_back(UnitByte(v.Float));
      return true;
    case ptColor:
      for (int k = 0; k < 4; ++k) s.push_back(UnitByte(v.Floats[k]));
      return true;
    case ptString: {
      const size_t length = std::strlen(v.String);
      for (size_t k = 0; k < length; ++k) {
        const uint8_t byte = static_cast<uint8_t>(v.String[k]);
        // A byte equal to the key would XOR to 0 and look like the terminator pushed after the
        // text.
        if (byte == kStringKey) {
          return SetError("the text of " + Where(c, p) +
                          " contains the byte 0x7F, which project data cannot hold");
        }
        s.push_back(byte ^ kStringKey);
      }
      s.push_back(0);
      return true;
    }
    case ptComponentRef:
      // Already positive, since Write numbers every collected target before Emit starts.
      PutInt32(s, v.Component->RefId);
      return true;
    case ptBinary:
      if (!v.Binary.Data) return SetError(Where(c, p) + " has a size but no bytes");
      PutInt32(s, v.Binary.Size);
      PutBytes(s, v.Binary.Data, static_cast<size_t>(v.Binary.Size));
      return true;
    case ptFloat:
    case ptRect:
    case ptVector3:
    case ptInteger:
    case ptByte:
    case ptBoolean:
      // Little-endian values, as the reader copies them.
      PutBytes(s, &v, static_cast<size_t>(PropertyTypeWidth(p->PropertyType)));
      return true;
    default:
      return SetError(Where(c, p) + " has a property type that project data cannot hold");
  }
}

}  // namespace pel
