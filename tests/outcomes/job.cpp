/*
 * Turns a seed into a complete job and puts that job into words. DrawJob fills the fields in order
 * from one generator: the source first, then the target with sizes derived from the disk, then the
 * options, and last the interruption, which depends on all of these. CliArguments and
 * DescribeFixture only read the finished job, one for the command line and the other for the
 * report. The order of the draws is part of what a seed means, so a draw added, removed or moved
 * changes the values drawn after it.
 */
#include "job.h"

#include <csignal>
#include <cstring>
#include <sstream>

namespace velbrook::outcomes {
namespace {

// Pick chooses by position, so reordering or extending this list or the next changes the job an
// existing seed gives.
const char* const Codecs[] = {"gz", "bz2", "zz", "zst", "xz"};
const char* const ImageExtensions[] = {".dsk", ".dsk.gz", ".dsk.bz2", ".dsk.zz", ".dsk.zst", ".dsk.xz"};

// Draws from one generator only, in a fixed order, so that a seed always gives the same job.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : Generator(seed) {}
  // The bound must be at least 1: with 0, bound - 1 wraps round and the whole 64-bit range is
  // drawn. The standard leaves the distribution's algorithm to the library, so a seed may give
  // another job under another standard library.
  std::uint64_t Below(std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(Generator); }
  // Both ends are included, and low must not exceed high: Between(2, 8) is 2 + Below(7), so 2 to
  // 8.
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }
  template <typename T, std::size_t N>
  T Pick(const T (&items)[N]) { return items[Below(N)]; }
  // Index by weight.
  template <std::size_t N>
  std::size_t Weighted(const int (&weights)[N]) {
    int total = 0;
    for (int w : weights) total += w;
    // The roll is below the total, so the loop finds an index and the return after it is never
    // reached. With weights 16, 12, 12 a roll of 20 fails against 16, becomes 4, and 4 < 12 gives
    // index 1.
    auto roll = static_cast<int>(Below(static_cast<std::uint64_t>(total)));
    for (std::size_t i = 0; i < N; ++i) {
      if (roll < weights[i]) return i;
      roll -= weights[i];
    }
    return N - 1;
  }

 private:
  std::mt19937_64 Generator;
};

// A size in words, in MiB only when nothing is lost: 4194304 gives "4 MiB", 4193792 gives "4193792
// bytes".
std::string Sectors(std::uint64_t bytes) {
  std::ostringstream out;
  if (bytes % MiB == 0) out << bytes / MiB << " MiB";
  else out << bytes << " bytes";
  return out.str();
}

}  // namespace

// Codecs not listed come back unchanged, which is right for xz, whose tool has the same name.
std::string CodecTool(const std::string& codec) {
  if (codec == "gz") return "gzip";
  if (codec == "bz2") return "bzip2";
  if (codec == "zst") return "zstd";
  if (codec == "zz") return "zlib";
  return codec;
}

// A form added to TargetForm counts as no disk until it is listed here; the size limit, the verify
// default and the signal timing of a job all depend on the answer.
bool IsDiskTarget(TargetForm target) {
  switch (target) {
    case TargetForm::BlankCard:
    case TargetForm::UsedCard:
    case TargetForm::SmallerCard:
    case TargetForm::CounterfeitCard:
    case TargetForm::FailingCard:
    case TargetForm::MountedCard:
      return true;
    default:
      return false;
  }
}

bool IsDiskSource(SourceForm source) {
  return source == SourceForm::LoopDisk || source == SourceForm::BadSectorDisk || source == SourceForm::VanishingDisk;
}

Job DrawJob(std::uint64_t seed) {
  Draw draw(seed);
  Job job;
  job.Seed = seed;
  // About half the jobs keep whole MiB, the others lose up to 2047 sectors. The smallest size is 2
  // MiB - 2047 * 512 = 1 MiB + 512 bytes, so wholeMiB below is at least 2 and the ranges ending at
  // wholeMiB - 1 are never empty.
  job.DiskSize = draw.Between(2, 8) * MiB - draw.Below(2) * draw.Below(2048) * 512;

  constexpr SourceForm sources[] = {SourceForm::Raw,       SourceForm::RawNoExtension, SourceForm::ByProgram,
                                    SourceForm::ByTool,    SourceForm::Zip,            SourceForm::ZipOfCompressed,
                                    SourceForm::Cut,       SourceForm::Corrupted,      SourceForm::Part,
                                    SourceForm::LoopDisk,  SourceForm::BadSectorDisk,  SourceForm::VanishingDisk,
                                    SourceForm::Folder,    SourceForm::DevZero,        SourceForm::TextAsImage};
  // Weights match the forms above by position, so both arrays must keep the same length and order.
  constexpr int sourceWeights[] = {10, 4, 12, 12, 4, 4, 8, 6, 4, 8, 4, 4, 1, 1, 1};
  job.Source = sources[draw.Weighted(sourceWeights)];
  job.SourceCodec = draw.Pick(Codecs);
  // "dsk" is no codec: it marks the uncompressed .part, which DescribeFixture words differently.
  if (job.Source == SourceForm::Part && draw.Chance(30)) job.SourceCodec = "dsk";
  job.CutAt = draw.Below(1ULL << 40);  // taken modulo the file's size when it is made
  for (std::uint64_t i = 0, n = draw.Between(1, 3); i < n; ++i) job.Flips.push_back(draw.Below(1ULL << 40));
  // Whole 64 KiB blocks only, so the unreadable range ends within the size drawn above: 1 MiB +
  // 512 bytes has 16 such blocks, and the last starts at 983040.
  job.BadReadAt = draw.Below(job.DiskSize / 65536) * 65536;
  job.VanishAfter = draw.Below(job.DiskSize);

  constexpr TargetForm targets[] = {TargetForm::NewImage,        TargetForm::ExistingImage, TargetForm::BlankCard,
                                    TargetForm::UsedCard,        TargetForm::SmallerCard,   TargetForm::CounterfeitCard,
                                    TargetForm::FailingCard,     TargetForm::FullFileSystem, TargetForm::Pipe,
                                    TargetForm::NewFolderName,   TargetForm::ReadOnlyFolder, TargetForm::MountedCard};
  constexpr int targetWeights[] = {16, 12, 12, 10, 6, 3, 4, 4, 4, 1, 1, 1};
  job.Target = targets[draw.Weighted(targetWeights)];
  job.TargetExtension = draw.Pick(ImageExtensions);
  // Rounded up, so a card of this many MiB or more holds the whole disk: 4 MiB + 512 bytes gives
  // 5.
  const std::uint64_t wholeMiB = (job.DiskSize + MiB - 1) / MiB;
  job.CardSize = (wholeMiB + draw.Below(3)) * MiB;
  // One MiB less than the rounded-up size is always less than the disk: for 4 MiB + 512 bytes the
  // card has 1 to 4 MiB.
  if (job.Target == TargetForm::SmallerCard) job.CardSize = draw.Between(1, wholeMiB - 1) * MiB;
  job.StoredSize = job.CardSize / 4;
  // On a sector boundary, never in the first MiB, and below wholeMiB MiB, so a failing card always
  // contains it.
  job.BadWriteAt = draw.Between(1, wholeMiB - 1) * MiB + draw.Below(2048) * 512;
  job.FileSystemSize = draw.Between(1, 2) * MiB;

  job.Yes = draw.Chance(65);
  job.OverwritePartitioned = draw.Chance(job.Target == TargetForm::UsedCard ? 70 : 20);
  // A quarter of the jobs ask for verification, a quarter refuse it, and half leave Verify empty
  // so that the program's own default is used.
  switch (draw.Below(4)) {
    case 0: job.Verify = true; break;
    case 1: job.Verify = false; break;
    default: break;
  }
  job.Sha256 = draw.Chance(20);
  if (draw.Chance(40)) job.Level = static_cast<int>(draw.Between(1, 9));
  if (draw.Chance(50)) job.Threads = static_cast<int>(draw.Between(1, 3));
  // xz at its highest levels compresses well under 1 MB/s: such jobs stay small.
  const bool slowCompression = job.Level >= 7 && (job.TargetExtension == ".dsk.xz" || job.TargetExtension == ".dsk.bz2");
  // An extension is drawn for every job, even one writing to a card, so the IsDiskTarget test is
  // what keeps card jobs at their full size.
  if (slowCompression && !IsDiskTarget(job.Target)) job.DiskSize = std::min(job.DiskSize, 2 * MiB);
  job.Terminal = draw.Chance(20);
  if (job.Terminal) job.Typed = draw.Chance(70) ? "y\ny\ny\ny\n" : "n\n";

  if (draw.Chance(45)) {
    constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    job.Signal = draw.Pick(signals);
    const bool compressedImage = !IsDiskTarget(job.Target) && job.TargetExtension != ".dsk";
    // Without an option, a read-back is expected for cards but not for other targets.
    const bool readBack = IsDiskTarget(job.Target) ? job.Verify.value_or(true) : job.Verify.value_or(false);
    // A moment this job cannot reach falls back to DuringCopy: a roll of 1 with a plain .dsk
    // target has no compressor to finish.
    switch (draw.Below(4)) {
      case 0:
        job.Stop = job.Terminal ? StopMoment::AtQuestion : StopMoment::DuringCopy;
        break;
      case 1:
        job.Stop = compressedImage ? StopMoment::DuringFinish : StopMoment::DuringCopy;
        break;
      case 2:
        job.Stop = readBack ? StopMoment::DuringVerify : StopMoment::DuringCopy;
        break;
      default:
        job.Stop = StopMoment::DuringCopy;
    }
    // With nothing typed, the question is still open when the signal arrives.
    if (job.Stop == StopMoment::AtQuestion) job.Typed.clear();
    // Drawn after DiskSize may have been reduced, so it is below the final size.
    job.StopAfterBytes = draw.Below(job.DiskSize);
  }
  return job;
}

std::vector<std::string> CliArguments(const Job& job, const std::string& source, const std::string& target) {
  std::vector<std::string> args;
  if (job.Yes) args.push_back("--yes");
  if (job.OverwritePartitioned) args.push_back("--overwrite-partitioned");
  // Tests whether a value is present, not whether it is true: false still gives --no-verify, and
  // only an empty Verify gives no option.
  if (job.Verify) args.push_back(*job.Verify ? "--verify" : "--no-verify");
  if (job.Sha256) args.push_back("--sha256");
  if (job.Level > 0) args.insert(args.end(), {"-l", std::to_string(job.Level)});
  if (job.Threads > 0) args.insert(args.end(), {"--threads", std::to_string(job.Threads)});
  args.push_back(source);
  args.push_back(target);
  return args;
}

// Call it once the fixture is made, since the fixture settles offsets such as CutAt; before that
// the text may name a cut far beyond the file's end.
std::string DescribeFixture(const Job& job) {
  std::ostringstream out;
  const std::string disk = Sectors(job.DiskSize) + " disk";
  const std::string codec = CodecTool(job.SourceCodec);
  out << "source: ";
  switch (job.Source) {
    case SourceForm::Raw: out << "raw image (.dsk) of a " << disk; break;
    case SourceForm::RawNoExtension: out << "raw image without extension of a " << disk; break;
    case SourceForm::ByProgram: out << codec << " by the program of a " << disk; break;
    case SourceForm::ByTool: out << codec << " by the tool of a " << disk; break;
    case SourceForm::Zip: out << "zip of a raw image of a " << disk; break;
    case SourceForm::ZipOfCompressed: out << "zip holding os.img." << job.SourceCodec << " of a " << disk; break;
    case SourceForm::Cut: out << codec << " by the tool of a " << disk << ", cut at " << job.CutAt; break;
    case SourceForm::Corrupted: {
      out << codec << " by the tool of a " << disk << ", bytes flipped at";
      for (std::uint64_t f : job.Flips) out << " " << f;
      break;
    }
    case SourceForm::Part:
      // Only the raw .part depends on DiskSize; the compressed one comes from a disk of fixed
      // size.
      if (job.SourceCodec == "dsk") out << "the .dsk.part kept by a save from a cut gzip image of a " << disk;
      else out << "the .dsk." << job.SourceCodec << ".part of a save of an 8 MiB disk stopped by SIGINT";
      break;
    case SourceForm::LoopDisk: out << "loop " << disk; break;
    case SourceForm::BadSectorDisk: out << "FUSE " << disk << " unreadable at " << job.BadReadAt << " (64 KiB)"; break;
    case SourceForm::VanishingDisk: out << "loop " << disk << " taken out after " << job.VanishAfter << " bytes reached the target"; break;
    case SourceForm::Folder: out << "a folder"; break;
    case SourceForm::DevZero: out << "/dev/zero"; break;
    case SourceForm::TextAsImage: out << "a text file named x.dsk.gz"; break;
  }
  out << "; target: ";
  switch (job.Target) {
    case TargetForm::NewImage: out << "new image out" << job.TargetExtension; break;
    case TargetForm::ExistingImage: out << "existing older image out" << job.TargetExtension; break;
    case TargetForm::BlankCard: out << "blank card " << Sectors(job.CardSize); break;
    case TargetForm::UsedCard: out << "used card " << Sectors(job.CardSize) << " (MBR in sector 0)"; break;
    case TargetForm::SmallerCard: out << "smaller card " << Sectors(job.CardSize); break;
    case TargetForm::CounterfeitCard:
      out << "card stating " << Sectors(job.CardSize) << " storing " << Sectors(job.StoredSize);
      break;
    case TargetForm::FailingCard: out << "card " << Sectors(job.CardSize) << " whose writes fail at " << job.BadWriteAt; break;
    case TargetForm::FullFileSystem:
      out << "image out" << job.TargetExtension << " on a " << Sectors(job.FileSystemSize) << " tmpfs";
      break;
    case TargetForm::Pipe: out << "a FIFO with a reader"; break;
    case TargetForm::NewFolderName: out << "a/ (no such folder)"; break;
    case TargetForm::ReadOnlyFolder: out << "out" << job.TargetExtension << " in a read-only folder"; break;
    case TargetForm::MountedCard: out << "card " << Sectors(job.CardSize) << " with a mounted ext4 partition"; break;
  }
  if (job.Terminal) {
    out << "; on a terminal, typed ";
    // The first character stands for the whole input, so "y\ny\ny\ny\n" is shown as 'y'.
    out << (job.Typed.empty() ? std::string("nothing") : "'" + job.Typed.substr(0, 1) + "'");
  }
  if (job.Signal != 0) {
    // sigabbrev_np, a GNU extension, gives the name without its prefix, such as "INT", hence the
    // "SIG" put before it.
    out << "; " << "SIG" << sigabbrev_np(job.Signal) << " ";
    switch (job.Stop) {
      case StopMoment::None: break;
      case StopMoment::AtQuestion: out << "at the question"; break;
      case StopMoment::DuringCopy: out << "after " << job.StopAfterBytes << " bytes reached the target"; break;
      case StopMoment::DuringFinish: out << "during the compressor's finish"; break;
      case StopMoment::DuringVerify: out << "during the read-back"; break;
    }
  }
  return out.str();
}

}  // namespace velbrook::outcomes
