// The code-list checker: follows every path of a code list once, before the list first runs, and reports
// what would make it fault: a stack that would underflow or outgrow its slots, a return that would take a
// value for its return position, branches and calls that leave their lists, a path that runs past the last
// instruction, property numbers that the class of the component at hand lacks, locals outside their frame.
// Pure: reads instructions and the classes they refer to, changes nothing. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/component.h"

namespace pel {

struct TCodeProblem {
  int32_t Index;  // the instruction's position in the list
  std::string Message;
};

// What running the list needs that only the run can provide.
struct TCodeFacts {
  // Argument slots beneath the end marker that the list's top level reads; the host must have pushed them.
  int32_t HostArguments = 0;
};

// Problems of `code` in list order (empty when it is sound). `facts`, when given, receives what the run
// must still provide.
std::vector<TCodeProblem> CheckCodeList(const TPelComponentList* code, TCodeFacts* facts = nullptr);

// "TDefineArray \"name\"": the component's class and its label where the text project gave one.
std::string DescribeComponent(const TPelComponent* component);
// "TPelExpression \"name\" (Expression)": the component that holds `code`, its label where the text
// project gave one, and the property the list is; for messages.
std::string DescribeCodeList(const TPelComponentList* code);
// The same for the list that holds `instruction`, followed by ", instruction N".
std::string DescribeInstruction(const TPelComponent* instruction);

// Ends the run through the fatal-error path: "Script code of <list>, instruction N <what>".
[[noreturn]] void ScriptFault(const TPelComponent* instruction, const std::string& what);
// The same for a problem the checker found in `code`.
[[noreturn]] void CodeListFault(const TPelComponentList* code, const std::vector<TCodeProblem>& problems);

}  // namespace pel
