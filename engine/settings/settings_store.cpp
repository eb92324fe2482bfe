#include "engine/settings/settings_store.h"

namespace velbrook {

void LoadCompressionSettings(const SettingsStore& store, JobRequest& job) {
  const int type = store.ReadInt("CompressionType").value_or(0);
  // 3 is None, which is no compressor to choose: like any unknown value it means Gzip.
  const bool known = (type >= 0 && type <= 2) || type == 4 || type == 5;
  job.CompressionType = known ? static_cast<CompressionKind>(type) : CompressionKind::Gzip;
  const int level = store.ReadInt("CompressionLevel").value_or(1);
  job.CompressionLevel = level >= 1 && level <= 9 ? level : 1;
  job.CompressImage = store.ReadInt("CompressImage").value_or(0) != 0;
}

void StoreCompressionSettings(SettingsStore& store, const JobRequest& job) {
  store.WriteInt("CompressImage", job.CompressImage ? 1 : 0);
  store.WriteInt("CompressionType", static_cast<int>(job.CompressionType));
  store.WriteInt("CompressionLevel", job.CompressionLevel);
}

void LoadCheckSettings(const SettingsStore& store, JobRequest& job) {
  job.VerifyDiskTargets = store.ReadInt("VerifyDiskTargets").value_or(1) != 0;
  job.VerifyImageTargets = store.ReadInt("VerifyImageTargets").value_or(0) != 0;
  job.ComputeSha256 = store.ReadInt("Sha256Checksum").value_or(0) != 0;
}

void StoreCheckSettings(SettingsStore& store, const JobRequest& job) {
  store.WriteInt("VerifyDiskTargets", job.VerifyDiskTargets ? 1 : 0);
  store.WriteInt("VerifyImageTargets", job.VerifyImageTargets ? 1 : 0);
  store.WriteInt("Sha256Checksum", job.ComputeSha256 ? 1 : 0);
}

}  // namespace velbrook
