// Refusal of stored values that cannot be right. A component's Loaded calls ReportDamagedValue when the
// values it was given would make it misbehave (a size no memory can hold, say). While a project is being
// read, the read fails with the message at that component's place in the block, like any other damage;
// at any other time (a copy at run time) it is a fatal error. Main thread.
#pragma once

namespace pel {

class TPelComponent;

void ReportDamagedValue(TPelComponent* component, const char* message);

}  // namespace pel
