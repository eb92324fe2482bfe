/*
 * Opens the user settings as a SettingsFile that the caller owns.
 */
#include "settings_file.h"
#include "user_settings.h"

namespace velbrook {

std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<SettingsFile>(UserSettingsFiles()); }

}  // namespace velbrook
