#pragma once
// One job as a user runs it: what is copied, where to, with which options, and how it is
// interrupted; drawn at random from one seed, or written out by hand for a named case.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velbrook::outcomes {

constexpr std::uint64_t MiB = 1048576;

enum class SourceForm {
  Raw,            // name.dsk
  RawNoExtension, // name
  ByProgram,      // name.dsk.<ext>, written by velbrook-cli itself
  ByTool,         // written by gzip, bzip2, xz, zstd, or zlib through python3
  Zip,            // the raw image in a zip
  ZipOfCompressed,// os.img.xz in a zip
  Cut,            // a compressed image cut at an offset
  Corrupted,      // a compressed image with bytes flipped
  Part,           // the .part an earlier stopped run left
  LoopDisk,
  BadSectorDisk,  // FUSE-served disk whose reads of some ranges fail
  VanishingDisk,  // a loop disk taken out during the copy
  Folder,
  DevZero,
  TextAsImage,    // a text file named x.dsk.gz
};

enum class TargetForm {
  NewImage,
  ExistingImage,   // an older, different image under the name
  BlankCard,       // loop device of zeros
  UsedCard,        // loop device with an MBR partition table in sector 0
  SmallerCard,
  CounterfeitCard, // states more than it stores
  FailingCard,     // writes to some range fail
  FullFileSystem,  // a small tmpfs
  Pipe,            // a FIFO with a reader that keeps the bytes
  NewFolderName,   // "a/": a folder that does not exist
  ReadOnlyFolder,  // an image in a folder nobody may write to
  MountedCard,     // a card with a mounted file system
};

enum class StopMoment { None, AtQuestion, DuringCopy, DuringFinish, DuringVerify };

struct Job {
  std::uint64_t Seed = 0;
  std::string Name;  // a fixed case's name; empty for a drawn job

  std::uint64_t DiskSize = 4 * MiB;  // bytes of the disk the source holds
  SourceForm Source = SourceForm::Raw;
  std::string SourceCodec = "xz";    // gz, bz2, zz, zst, xz for the compressed forms
  std::uint64_t CutAt = 0;           // Cut: bytes kept
  std::vector<std::uint64_t> Flips;  // Corrupted: offsets of inverted bytes
  std::uint64_t BadReadAt = 0;       // BadSectorDisk: start of a 64 KiB unreadable range
  std::uint64_t VanishAfter = 0;     // VanishingDisk: target bytes before the disk goes

  TargetForm Target = TargetForm::NewImage;
  std::string TargetExtension = ".dsk";  // image targets
  std::uint64_t CardSize = 8 * MiB;      // card targets (what the card states)
  std::uint64_t StoredSize = 0;          // CounterfeitCard
  std::uint64_t BadWriteAt = 0;          // FailingCard
  std::uint64_t FileSystemSize = MiB;    // FullFileSystem

  bool Yes = false;
  bool OverwritePartitioned = false;
  std::optional<bool> Verify;  // --verify / --no-verify
  bool Sha256 = false;
  int Level = 0;    // -l, 0: not given
  int Threads = 0;  // --threads, 0: not given
  bool Terminal = false;
  std::string Typed;  // typed on the terminal

  int Signal = 0;
  StopMoment Stop = StopMoment::None;
  std::uint64_t StopAfterBytes = 0;  // DuringCopy: bytes at the target before the signal

  // A named case may ask for more than every job is held to.
  std::optional<int> ExpectExit;
  std::string ExpectLineContaining;
  bool ExpectCardFilled = false;  // a smaller card the user accepted: filled from the first byte
};

// The whole job from one seed.
[[nodiscard]] Job DrawJob(std::uint64_t seed);

// The velbrook-cli arguments for the job, with these source and target paths.
[[nodiscard]] std::vector<std::string> CliArguments(const Job& job, const std::string& source, const std::string& target);

// The fixture and the interruption in words: "source: xz by the tool of a 4 MiB disk, cut at
// 123456; target: used card 8 MiB; SIGINT after 2 MiB".
[[nodiscard]] std::string DescribeFixture(const Job& job);

[[nodiscard]] std::string CodecTool(const std::string& codec);  // "gzip", "bzip2", ...
[[nodiscard]] bool IsDiskTarget(TargetForm target);
[[nodiscard]] bool IsDiskSource(SourceForm source);

}  // namespace velbrook::outcomes
