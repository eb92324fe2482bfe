#include "qsettings_store.h"

#include "engine/system/planted_links.h"

namespace velbrook {

QSettingsStore::QSettingsStore(bool writable)
    : Store(QSettings::NativeFormat, QSettings::UserScope, "Velbrook", "Velbrook"), Writable(writable) {}

std::optional<int> QSettingsStore::ReadInt(const std::string& name) const {
  const QVariant value = Store.value(QString::fromStdString(name));
  bool ok = false;
  const int number = value.toInt(&ok);
  if (!value.isValid() || !ok) return std::nullopt;
  return number;
}

void QSettingsStore::WriteInt(const std::string& name, int value) {
  // The toolkit writes its file through a link at its name. A window run as root with a user's
  // HOME would write wherever a link planted there by another user points: such a file is
  // left alone, and the setting is not stored.
  if (!Writable || FindPlantedLink(Store.fileName().toStdWString()).Found()) return;
  Store.setValue(QString::fromStdString(name), value);
  Store.sync();
}

}  // namespace velbrook
