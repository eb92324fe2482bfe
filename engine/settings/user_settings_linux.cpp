/*
 * Builds the Linux store over the user's settings files, in search order.
 */
#include "engine/settings/settings_file.h"
#include "engine/settings/user_settings.h"

namespace velbrook {

std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<SettingsFile>(UserSettingsFiles()); }

}  // namespace velbrook
