#pragma once
// The compression settings in the user's configuration (~/.config/Velbrook/Velbrook.conf).

#include <QSettings>

#include "engine/settings/settings_store.h"

namespace velbrook {

class QSettingsStore : public SettingsStore {
 public:
  // `writable` false: reads only, and writing does nothing (the console program never
  // changes what the window will show next time).
  explicit QSettingsStore(bool writable = true);

  [[nodiscard]] std::optional<int> ReadInt(const std::string& name) const override;
  void WriteInt(const std::string& name, int value) override;

 private:
  mutable QSettings Store;
  bool Writable;
};

}  // namespace velbrook
