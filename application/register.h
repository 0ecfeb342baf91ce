// Registration of the application's component classes with the class registry.
#pragma once

namespace pel {
void RegisterApplicationClasses();
}
