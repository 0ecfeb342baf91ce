#include "tools/vm_text/vm_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include "framework/registry.h"
#include "tools/peltool/text_format.h"

namespace pel {
namespace {

struct TNamed {
  const char* Name;
  int Value;
};
using TNames = std::vector<TNamed>;

const TNames kFloatOperators = {{"add", 0}, {"sub", 1}, {"mul", 2}, {"div", 3}};
const TNames kIntOperators = {{"add", 0}, {"sub", 1}, {"mul", 2}, {"div", 3}, {"or", 4},
                              {"and", 5}, {"shl", 6}, {"shr", 7}, {"xor", 8}, {"mod", 9}};
const TNames kConditions = {{"always", 0},       {"less", 1},     {"greater", 2}, {"lessEqual", 3},
                            {"greaterEqual", 4}, {"notEqual", 5}, {"equal", 6}};
const TNames kOperandTypes = {{"float", 0}, {"int", 1}, {"text", 2}, {"reference", 3}};
const TNames kModes = {{"load", 0}, {"store", 1}, {"address", 2}};
const TNames kMiscOperations = {
    {"drop", 0},    {"dup", 1},           {"currentModel", 2},    {"load32", 3},  {"loadByte", 4},
    {"load64", 5},  {"callSetter", 6},    {"pushNull", 7},        {"nothing", 8}, {"not", 9},
    {"isZero", 10}, {"instanceData", 11}, {"propertyAddress", 12}};
const TNames kConversions = {{"floatToInt", 0}, {"intToFloat", 1}, {"arrayStorage", 2},
                             {"binaryData", 3}, {"vec3View", 4},   {"vec4View", 5}};
const TNames kDataTypes = {{"float", 0}, {"int", 1},   {"string", 2},  {"model", 3},
                           {"byte", 4},  {"mat4", 5},  {"vec2", 6},    {"vec3", 7},
                           {"vec4", 8},  {"void", 10}, {"managed", 14}};

bool Fail(TTextError& error, const TJsonNode& at, std::string message) {
  error.Pos = at.Pos;
  error.Message = std::move(message);
  return false;
}

// Replaces a text value of `key` by the number it names.
bool Named(TJsonNode& object, const char* key, const TNames& names, TTextError& error) {
  TJsonNode* value = object.Find(key);
  if (!value || value->Type != TJsonNode::kString) return true;
  for (const TNamed& n : names) {
    if (value->Text == n.Name) {
      TJsonPos pos = value->Pos;
      *value = TJsonNode::Int(n.Value);
      value->Pos = pos;
      return true;
    }
  }
  std::string known;
  for (const TNamed& n : names) known += std::string(known.empty() ? "" : ", ") + n.Name;
  return Fail(error, *value,
              std::string(key) + " has no value named \"" + value->Text + "\" (" + known + ")");
}

TPelPropertyList* PropertiesOfClass(TPelComponentInfo* info) {
  if (!info->Properties && info->Create) delete info->Create(nullptr);  // builds the shared list
  return info->Properties;
}

// "Property": "TClass.Name" in place of "PropNumber".
bool PropertyByName(TJsonNode& object, TTextError& error) {
  TJsonNode* value = object.Find("Property");
  if (!value) return true;
  if (object.Find("PropNumber")) return Fail(error, *value, "give either Property or PropNumber, not both");
  if (value->Type != TJsonNode::kString) return Fail(error, *value, "Property expects \"Class.Property\"");
  const std::string text = value->Text;
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return Fail(error, *value, "Property expects \"Class.Property\"");
  const std::string className = text.substr(0, dot);
  const std::string name = text.substr(dot + 1);
  TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(className.c_str());
  if (!info) return Fail(error, *value, "unknown class \"" + className + "\"");
  TPelPropertyList* props = PropertiesOfClass(info);
  const TPelProperty* property = props ? props->FindByName(name.c_str()) : nullptr;
  if (!property) return Fail(error, *value, className + " has no property \"" + name + "\"");
  TJsonPos pos = value->Pos;
  object.Remove("Property");
  object.Add("PropNumber", TJsonNode::Int(property->PropNumber)).Pos = pos;
  return true;
}

// "ClassId": "TClassName" for a registered class.
bool ClassByName(TJsonNode& object, TTextError& error) {
  TJsonNode* value = object.Find("ClassId");
  if (!value || value->Type != TJsonNode::kString) return true;
  TPelComponentInfo* info = TPelComponentManager::Instance().InfoForName(value->Text.c_str());
  if (!info || !info->Registered) return Fail(error, *value, "unknown class \"" + value->Text + "\"");
  TJsonPos pos = value->Pos;
  *value = TJsonNode::Int(info->ClassId);
  value->Pos = pos;
  return true;
}

// "Offsets": [d0, d1, ...] in place of the binary of little-endian 32-bit distances.
bool OffsetsAsArray(TJsonNode& object, TTextError& error) {
  TJsonNode* value = object.Find("Offsets");
  if (!value || value->Type != TJsonNode::kArray) return true;
  std::string hex;
  for (const TJsonNode& item : value->Items) {
    if (item.Type != TJsonNode::kInteger || item.Integer < INT32_MIN || item.Integer > INT32_MAX) {
      return Fail(error, item, "Offsets expects 32-bit integer distances");
    }
    uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(item.Integer));
    char byte[3];
    for (int b = 0; b < 4; ++b) {
      std::snprintf(byte, sizeof(byte), "%02x", (bits >> (8 * b)) & 0xFF);
      hex += byte;
    }
  }
  TJsonPos pos = value->Pos;
  TJsonNode binary = TJsonNode::Object();
  binary.Add("hex", TJsonNode::String(hex));
  binary.Pos = pos;
  *value = binary;
  return true;
}

using TRewrite = bool (*)(TJsonNode&, TTextError&);

void Register(const char* className, std::vector<std::pair<const char*, const TNames*>> named,
              std::vector<TRewrite> rewrites = {}) {
  TJsonClassHooks hooks;
  hooks.BeforeBuild = [named, rewrites](TJsonNode& object, TTextError& error) {
    for (const auto& [key, names] : named) {
      if (!Named(object, key, *names, error)) return false;
    }
    for (TRewrite rewrite : rewrites) {
      if (!rewrite(object, error)) return false;
    }
    return true;
  };
  RegisterJsonClassHooks(className, std::move(hooks));
}

}  // namespace

void RegisterVmTextHooks() {
  Register("TExpOpBinaryFloat", {{"Operator", &kFloatOperators}});
  Register("TExpOpBinaryInt", {{"Operator", &kIntOperators}});
  Register("TExpJump", {{"Condition", &kConditions}, {"OperandType", &kOperandTypes}});
  Register("TExpAccessLocal", {{"Mode", &kModes}});
  Register("TExpAccessGlobal", {{"Mode", &kModes}});
  Register("TExpMisc", {{"Operation", &kMiscOperations}});
  Register("TExpConvert", {{"Conversion", &kConversions}});
  Register("TExpLoadPropOffset", {}, {&PropertyByName});
  Register("TExpInvokeComponent", {}, {&ClassByName});
  Register("TExpSwitchTable", {}, {&OffsetsAsArray});
  for (const char* typed :
       {"TExpInitArray", "TExpGetRawMemElement", "TDefineVariable", "TDefineConstant", "TDefineArray"}) {
    Register(typed, {{"DataType", &kDataTypes}});
  }
}

}  // namespace pel
