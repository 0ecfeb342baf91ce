// Registration of the file component and the file actions.
#pragma once

namespace pel {
void RegisterFilesClasses();
}
