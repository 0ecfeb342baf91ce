// The class reference: every class identifier of the project format with its name and whether this
// player implements it, each implemented class's properties (number, type, default, flags, meaning), and
// the built-in functions of the script language. peltool prints it (classes, describe, reference) and
// docs/reference.md is generated from it, so the documentation is the registry. Single-threaded (tools).
#pragma once

#include <string>

namespace pel {

// One line per identifier 0..125: "  63 TPelApplication" and whether the player implements it.
std::string ClassListText();
// The properties of a class, or false when no class has that name.
bool DescribeClassText(const std::string& className, std::string& out);
// The whole reference as Markdown.
std::string ReferenceMarkdown();
// Adds "classes", "describe" and "reference" to peltool.
void RegisterReferenceCommands();

}  // namespace pel
