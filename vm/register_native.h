// Registration of thread components, external libraries and the external call instruction.
#pragma once

namespace pel {
void RegisterVmNativeClasses();
}
