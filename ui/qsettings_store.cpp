#include "qsettings_store.h"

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
  if (!Writable) return;
  Store.setValue(QString::fromStdString(name), value);
  Store.sync();
}

}  // namespace velbrook
