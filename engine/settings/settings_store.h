#pragma once
// Where the three compression settings live between runs. The window and the console program
// hand in a store (the user's configuration file on Linux); tests hand in a map.

#include <optional>
#include <string>

#include "engine/job/clone_job.h"

namespace velbrook {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  [[nodiscard]] virtual std::optional<int> ReadInt(const std::string& name) const = 0;
  virtual void WriteInt(const std::string& name, int value) = 0;
};

// Reads CompressionType (0 to 2, 4 or 5, else Gzip), CompressionLevel (1 to 9, else 1) and
// CompressImage (non-zero is on) into the job; a missing value takes its default.
void LoadCompressionSettings(const SettingsStore& store, JobRequest& job);

// Reads VerifyDiskTargets (default on), VerifyImageTargets (default off) and Sha256Checksum
// (default off) into the job: non-zero is on.
void LoadCheckSettings(const SettingsStore& store, JobRequest& job);

// Writes the three as 1 or 0.
void StoreCheckSettings(SettingsStore& store, const JobRequest& job);

// Writes CompressImage as 1 or 0, CompressionType and CompressionLevel, in this order.
void StoreCompressionSettings(SettingsStore& store, const JobRequest& job);

}  // namespace velbrook
