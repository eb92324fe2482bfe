#pragma once
// Where the three compression settings live between runs. The window and the console program
// hand in a store (the user's configuration file on Linux); tests hand in a map.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/formats/compression_kind.h"

namespace velbrook {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  [[nodiscard]] virtual std::optional<int> ReadInt(const std::string& name) const = 0;
  virtual void WriteInt(const std::string& name, int value) = 0;
};

// The user's compression settings as they are kept between runs; a first run gets these.
struct CompressionSettings {
  bool Compress = false;
  CompressionKind Kind = CompressionKind::Gzip;
  std::int32_t Level = 1;  // 1 to 9
};

// Whether a target is read back after the copy (a disk's and an image's apart), and whether
// the report gives the SHA-256 of the source's bytes; a first run gets these.
struct CheckSettings {
  bool VerifyDisks = true;
  bool VerifyImages = false;
  bool Sha256 = false;
};

// Reads CompressionType (0 to 2, 4 or 5, else Gzip), CompressionLevel (1 to 9, else 1) and
// CompressImage (non-zero is on); a missing value takes its default.
[[nodiscard]] CompressionSettings LoadCompressionSettings(const SettingsStore& store);

// Reads VerifyDiskTargets (default on), VerifyImageTargets (default off) and Sha256Checksum
// (default off): non-zero is on.
[[nodiscard]] CheckSettings LoadCheckSettings(const SettingsStore& store);

// Writes the three as 1 or 0.
void StoreCheckSettings(SettingsStore& store, const CheckSettings& settings);

// Writes CompressImage as 1 or 0, CompressionType and CompressionLevel, in this order.
void StoreCompressionSettings(SettingsStore& store, const CompressionSettings& settings);

}  // namespace velbrook
