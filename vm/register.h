// Registration of the expression VM's component classes (instructions, variables, libraries, user
// classes) with the class registry. The built-in call instructions register themselves separately.
#pragma once

namespace pel {
void RegisterVmClasses();
}
