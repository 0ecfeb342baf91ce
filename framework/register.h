// Registration of the framework's own component classes with the class registry.
#pragma once

namespace pel {
void RegisterFrameworkClasses();
}
