// Registers every component class that exists so far. Temporary: tools/classes/all_classes.h replaces it.
#pragma once

namespace pel {
void RegisterAllClasses();
}
