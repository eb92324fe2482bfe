/*
 * Translates between the settings structs and named integers in a SettingsStore. Loading starts
 * from a struct holding the defaults, so a missing number or an unusable kind or level still gives
 * valid settings. Storing uses the same names as loading.
 */
#include "engine/settings/settings_store.h"

#include "engine/formats/compression_forms.h"

namespace velbrook {

CompressionSettings LoadCompressionSettings(const SettingsStore& store) {
  CompressionSettings settings;
  // 3 is None, which is no compressor to choose: like any unknown value it means the default.
  settings.Kind = KindOfStoredValue(store.ReadInt("CompressionType").value_or(0)).value_or(settings.Kind);
  const int level = store.ReadInt("CompressionLevel").value_or(settings.Level);
  // A stored 12 is ignored rather than cut to 9, so the level stays 1.
  if (level >= 1 && level <= 9) settings.Level = level;
  settings.Compress = store.ReadInt("CompressImage").value_or(0) != 0;
  return settings;
}

void StoreCompressionSettings(SettingsStore& store, const CompressionSettings& settings) {
  store.WriteInt("CompressImage", settings.Compress ? 1 : 0);
  const CompressionForm* form = FormOfKind(settings.Kind);
  // The enumerator's own number is written only when the kind has no form.
  store.WriteInt("CompressionType", form ? form->StoredValue : static_cast<int>(settings.Kind));
  store.WriteInt("CompressionLevel", settings.Level);
}

CheckSettings LoadCheckSettings(const SettingsStore& store) {
  CheckSettings settings;
  // The fallbacks here and below repeat the initializers of CheckSettings; change both together.
  settings.VerifyDisks = store.ReadInt("VerifyDiskTargets").value_or(1) != 0;
  settings.VerifyImages = store.ReadInt("VerifyImageTargets").value_or(0) != 0;
  settings.Sha256 = store.ReadInt("Sha256Checksum").value_or(0) != 0;
  return settings;
}

void StoreCheckSettings(SettingsStore& store, const CheckSettings& settings) {
  store.WriteInt("VerifyDiskTargets", settings.VerifyDisks ? 1 : 0);
  store.WriteInt("VerifyImageTargets", settings.VerifyImages ? 1 : 0);
  store.WriteInt("Sha256Checksum", settings.Sha256 ? 1 : 0);
}

}  // namespace velbrook
