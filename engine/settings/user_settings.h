#pragma once
// The window's stored settings for this user, as the console program reads them (never writes):
// the toolkit's INI files on Linux, the registry on Windows.

#include <memory>

#include "engine/settings/settings_store.h"

namespace velbrook {

[[nodiscard]] std::unique_ptr<SettingsStore> OpenUserSettings();

}  // namespace velbrook
