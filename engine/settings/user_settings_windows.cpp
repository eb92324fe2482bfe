/*
 * Builds the Windows store on its default key; writes do nothing.
 */
#include "engine/settings/settings_registry.h"
#include "engine/settings/user_settings.h"

namespace velbrook {

std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<SettingsRegistry>(); }

}  // namespace velbrook
