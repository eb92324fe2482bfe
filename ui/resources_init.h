#pragma once

namespace velbrook::ui {

// Makes the resources compiled into this library (the built-in user guide) available. A
// static library's resources are not registered by themselves; calling this more than once
// is harmless.
void LoadResources();

}  // namespace velbrook::ui
