#pragma once
// The request's copy of the user's settings: taken in when the settings are loaded, handed back
// to be kept when the user changes them or starts a job.

#include "engine/job/clone_job.h"
#include "engine/settings/settings_store.h"

namespace velbrook {

inline void TakeCompressionSettings(JobRequest& job, const CompressionSettings& settings) {
  job.CompressImage = settings.Compress;
  job.CompressionType = settings.Kind;
  job.CompressionLevel = settings.Level;
}

[[nodiscard]] inline CompressionSettings CompressionSettingsOf(const JobRequest& job) {
  return {job.CompressImage, job.CompressionType, job.CompressionLevel};
}

inline void TakeCheckSettings(JobRequest& job, const CheckSettings& settings) {
  job.VerifyDiskTargets = settings.VerifyDisks;
  job.VerifyImageTargets = settings.VerifyImages;
  job.ComputeSha256 = settings.Sha256;
}

[[nodiscard]] inline CheckSettings CheckSettingsOf(const JobRequest& job) {
  return {job.VerifyDiskTargets, job.VerifyImageTargets, job.ComputeSha256};
}

}  // namespace velbrook
