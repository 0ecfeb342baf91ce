// Names that a text project gave its components with "id", kept for messages: the text builder records
// them, and fatal errors about a component (a script fault, say) name it by them. Owns the name table;
// entries go with their components. Any thread (the table has a lock of its own).
#pragma once

#include <string>

namespace pel {

class TPelComponent;

void SetComponentLabel(const TPelComponent* component, const std::string& label);
// The component's label, or an empty text when it has none.
std::string ComponentLabel(const TPelComponent* component);
// Drops the component's label; called as it is destroyed (free while no label was ever recorded).
void ForgetComponentLabel(const TPelComponent* component);

}  // namespace pel
