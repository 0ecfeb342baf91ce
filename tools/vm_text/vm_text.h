// Shorthands of the project text format for script code: operators, branch conditions, access modes,
// stack operations, conversions and data types by name ("Operator": "mul"), a property by "Class.Name"
// instead of its number in TExpLoadPropOffset, a class by name in TExpInvokeComponent, and switch tables
// as arrays of distances. Reading side only: dump keeps writing the numbered core form, so a dump built
// again gives the same bytes. Single-threaded (tools).
#pragma once

namespace pel {

// Registers the hooks with the text format; call after the class table is registered.
void RegisterVmTextHooks();

}  // namespace pel
