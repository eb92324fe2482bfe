#include "resources_init.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void LoadVelbrookResources() { Q_INIT_RESOURCE(velbrook); }

namespace velbrook::ui {

void LoadResources() { LoadVelbrookResources(); }

}  // namespace velbrook::ui
