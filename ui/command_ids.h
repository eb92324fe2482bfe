#pragma once
// The numbers by which the main window's controls and menu commands are known. They stay the
// same across versions so that a test, a log or a bug report can name a control or a command
// unambiguously.

#include <optional>

#include "engine/job/clone_job.h"

namespace velbrook::ui {

namespace ControlId {
inline constexpr int SourceBox = 1002;
inline constexpr int TargetBox = 1003;
inline constexpr int StartButton = 1004;
inline constexpr int StatusBar = 1026;
inline constexpr int ProgressBar = 1030;
inline constexpr int CancelButton = 1034;
inline constexpr int LogPane = 1050;
inline constexpr int SpeedText = 1051;
inline constexpr int CopiedText = 1052;
inline constexpr int MoreInfoButton = 1070;
inline constexpr int SourceMenuButton = 1081;
inline constexpr int TargetMenuButton = 1082;
}  // namespace ControlId

namespace CommandId {
inline constexpr int OpenImage = 32797;
inline constexpr int SaveImage = 32799;
inline constexpr int SourceDisk = 32802;
inline constexpr int TargetDisk = 32803;
inline constexpr int CompressionEnabled = 32804;
inline constexpr int Gzip = 32806;
inline constexpr int Bzip2 = 32807;
inline constexpr int Zlib = 32808;
inline constexpr int Zstd = 32819;
inline constexpr int Xz = 32820;
inline constexpr int Verify = 32821;
inline constexpr int Sha256 = 32822;
// "Level 1" to "Level 9" are LevelBase + level.
inline constexpr int LevelBase = 32809;
inline constexpr int Level1 = LevelBase + 1;
inline constexpr int Level9 = LevelBase + 9;
}  // namespace CommandId

// The compressor that a command selects, if it is one of "Gzip", "Bzip2", "Zlib", "Zstd" and "Xz".
[[nodiscard]] constexpr std::optional<CompressionKind> CompressionTypeOfCommand(int id) {
  switch (id) {
    case CommandId::Gzip: return CompressionKind::Gzip;
    case CommandId::Bzip2: return CompressionKind::Bzip2;
    case CommandId::Zlib: return CompressionKind::Zlib;
    case CommandId::Zstd: return CompressionKind::Zstd;
    case CommandId::Xz: return CompressionKind::Xz;
    default: return std::nullopt;
  }
}

// The level that a command selects, if it is one of "Level 1" to "Level 9".
[[nodiscard]] constexpr std::optional<int> CompressionLevelOfCommand(int id) {
  if (id >= CommandId::Level1 && id <= CommandId::Level9) return id - CommandId::LevelBase;
  return std::nullopt;
}

// The command of a compressor; 0 (no command) for None. Zstd and Xz came after the levels had
// taken the numbers that follow Zlib's, so the numbers say nothing about the order.
[[nodiscard]] constexpr int CommandOfCompressionType(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip: return CommandId::Gzip;
    case CompressionKind::Bzip2: return CommandId::Bzip2;
    case CompressionKind::Zlib: return CommandId::Zlib;
    case CompressionKind::Zstd: return CommandId::Zstd;
    case CompressionKind::Xz: return CommandId::Xz;
    case CompressionKind::None: break;
  }
  return 0;
}

[[nodiscard]] constexpr int CommandOfCompressionLevel(int level) { return CommandId::LevelBase + level; }

}  // namespace velbrook::ui
