/*
 * Builds on disk what one outcome job needs, a source, a target and private work and config
 * folders, and takes it down again. The constructor runs MakeSource and then MakeTarget; a form
 * that cannot be made leaves its reason in Unavailable instead of throwing. On the way both record
 * what a checker can compare with later: the expected Content, the card or image as it was before,
 * and flags for damaged or bad input. During the run, Tick and BytesAtTarget follow progress by
 * the program's pid. Afterwards PipeBytes, CardBytes and WorkListing give what was left, and they
 * must be asked before TearDown, which releases devices and mounts and then deletes the folder.
 */
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <stdexcept>

#include "cli_runner.h"
#include "tools.h"

namespace velbrook::outcomes {
namespace fs = std::filesystem;

// Opening a FIFO for reading blocks until somebody opens it for writing, so the open happens on
// the thread and the constructor returns at once.
FifoReader::FifoReader(fs::path fifo) : Fifo(std::move(fifo)) {
  Reader = std::thread([this] {
    const int fd = open(Fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero means that the last writer has closed its end, which is how a finished or killed
      // program ends the loop.
      if (got <= 0) break;
      Bytes.insert(Bytes.end(), buffer, buffer + got);
      Count += static_cast<std::uint64_t>(got);
    }
    close(fd);
  });
}

FifoReader::~FifoReader() { (void)Finish(); }

// Blocks until the writers have closed the pipe, since the thread reads to the end. Bytes belongs
// to the thread until the join, so it is not touched before it. The Finished flag lets the
// destructor call this again after PipeBytes without joining twice.
test::Bytes FifoReader::Finish() {
  if (!Finished) {
    Finished = true;
    // A reader still waiting in open() for a writer that never came (a refused job) is let go
    // by a writer that opens and closes at once; one that already had its writer ignores it.
    const int fd = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the open fails when nobody is reading, so a thread that has already ended
    // leaves nothing to close here.
    if (fd >= 0) close(fd);
    Reader.join();
  }
  return Bytes;
}

// The kernel lists one "name: value" pair a line; rchar and wchar count the bytes passed through
// read and write calls, whether or not a disk was touched. For a process that is gone the loop
// finds nothing and the default values are returned.
ProcessIo IoOf(pid_t pid) {
  ProcessIo io;
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; in >> key;) {
    std::uint64_t value = 0;
    in >> value;
    if (key == "rchar:") io.Read = value;
    if (key == "wchar:") io.Written = value;
  }
  return io;
}

namespace {
std::uint64_t BytesWrittenBy(pid_t pid) { return IoOf(pid).Written; }

// Replaces the first sector and leaves the rest of the disk as it was. The disk must be larger
// than 1 MiB, or the unsigned count wraps. A 4 MiB card has 8192 sectors, so the partition gets
// 8192 - 2048 = 6144.
test::Bytes WithPartitionTable(test::Bytes disk) {
  // One Linux partition from 1 MiB to the end, as a partitioning tool writes it.
  const std::uint32_t start = 2048, count = static_cast<std::uint32_t>(disk.size() / 512) - start;
  std::uint8_t* entry = disk.data() + 446;
  std::fill(disk.begin(), disk.begin() + 512, 0);
  entry[4] = 0x83;
  for (int i = 0; i < 4; ++i) {
    // MBR fields are little-endian: start 2048 is 0x800 and is stored as 00 08 00 00.
    entry[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    entry[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
  // Without this signature in its last two bytes the sector does not count as a partition table.
  disk[510] = 0x55;
  disk[511] = 0xaa;
  return disk;
}

// The offsets are reduced in place, so the job ends up holding the positions really flipped: 1000
// in a file of 300 bytes becomes 100. The file must not be empty, because its size is the divisor.
void FlipBytes(const fs::path& file, std::vector<std::uint64_t>& offsets) {
  test::Bytes bytes = test::readFile(file);
  for (auto& offset : offsets) {
    offset %= bytes.size();
    bytes[offset] ^= 0xff;
  }
  test::writeFile(file, bytes);
}
}  // namespace

// The job is taken by reference because MakeSource writes the reduced CutAt and Flips back into
// it. The folder name comes from seed and name, such as
// job-111-counterfeit-card-says-where-bytes-went, so whatever an earlier run left under it is
// removed first.
Fixture::Fixture(Job& job, const fs::path& root) : TheJob(job) {
  Dir = root / ("job-" + std::to_string(job.Seed) + (job.Name.empty() ? "" : "-" + job.Name));
  fs::remove_all(Dir);
  WorkDir = Dir / "work";
  ConfigDir = Dir / "config";
  fs::create_directories(WorkDir);
  fs::create_directories(ConfigDir);
  // An exception leaving the constructor would keep the destructor from running, and loop devices
  // or mounts already made would miss TearDown.
  try {
    MakeSource();
    if (Unavailable.empty()) MakeTarget();
  } catch (const std::exception& e) {
    Unavailable = e.what();
  }
}

Fixture::~Fixture() { TearDown(); }

// The raw copy goes into Dir, beside the work folder, so it does not turn up in WorkListing. The
// returned name is relative to WorkDir, where the program runs.
std::string Fixture::MakeCompressedByTool(const std::string& name, const std::string& codec) {
  const fs::path raw = Dir / "disk.raw";
  test::writeFile(raw, Content);
  if (!CompressWithTool(codec, raw, WorkDir / name)) throw std::runtime_error("could not run " + CodecTool(codec));
  return name;
}

// Gets a genuine .part by running the program itself in a job that cannot complete. An empty
// result means that no .part was left, and MakeSource then marks the job unavailable.
std::string Fixture::MakePart() {
  const test::CliCall quiet{.Args = {}, .ConfigHome = ConfigDir, .WorkDir = WorkDir};
  if (TheJob.SourceCodec == "dsk") {
    // A save whose source ended early keeps the bytes it got as backup.dsk.part.
    const std::string cut = MakeCompressedByTool("cut.dsk.gz", "gz");
    const test::Bytes whole = test::readFile(WorkDir / cut);
    test::writeFile(WorkDir / cut, test::Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    test::CliCall call = quiet;
    call.Args = {"--yes", cut, "backup.dsk"};
    (void)test::RunCli(call);
    fs::remove(WorkDir / cut);
    if (!fs::exists(WorkDir / "backup.dsk.part")) return {};
    // The partial file is now the whole source, so it also becomes the content a copy is measured
    // against.
    Content = test::readFile(WorkDir / "backup.dsk.part");
    SourceIsRawPart = true;
    return "backup.dsk.part";
  }
  // A compressed save stopped by Ctrl+C: incompressible bytes at the highest level on one thread
  // take long enough for the signal to come first.
  test::writeFile(WorkDir / "big.dsk", test::patternBytes(TheJob.Seed, 8 * MiB));
  const std::string target = "backup.dsk." + TheJob.SourceCodec;
  test::CliCall call = quiet;
  call.Args = {"--yes", "-l", "9", "--threads", "1", "big.dsk", target};
  call.Signal = SIGINT;
  call.SignalAfter = WorkDir / (target + ".part");
  (void)test::RunCli(call);
  fs::remove(WorkDir / "big.dsk");
  if (!fs::exists(WorkDir / (target + ".part"))) return {};
  fs::remove(WorkDir / target);
  // How much was saved depends on when the signal landed, so there are no exact bytes to expect
  // from this source.
  ContentKnown = false;
  SourceDamaged = true;
  return target + ".part";
}

void Fixture::MakeSource() {
  const Job& job = TheJob;
  Content = test::mixedBytes(job.Seed, job.DiskSize);
  // A disk's first sector is rarely empty (its partition table is there); mixedBytes starts
  // with zeros, which would hide a first sector written too early.
  const test::Bytes firstSector = test::patternBytes(job.Seed, 512);
  // Needs a disk of at least 512 bytes, since the copy does not check the length.
  std::copy(firstSector.begin(), firstSector.end(), Content.begin());
  SourceReadBytes = job.DiskSize;
  const std::string ext = job.SourceCodec;
  switch (job.Source) {
    case SourceForm::Raw:
      test::writeFile(WorkDir / "disk.dsk", Content);
      SourceArgument = "disk.dsk";
      break;
    case SourceForm::RawNoExtension:
      test::writeFile(WorkDir / "disk", Content);
      SourceArgument = "disk";
      break;
    case SourceForm::ByProgram: {
      test::writeFile(WorkDir / "disk.dsk", Content);
      SourceArgument = "disk.dsk." + ext;
      const test::CliRun made =
          test::RunCli({.Args = {"--yes", "disk.dsk", SourceArgument}, .ConfigHome = ConfigDir, .WorkDir = WorkDir});
      // The raw original goes away so that the work folder holds just the image under test.
      fs::remove(WorkDir / "disk.dsk");
      if (made.ExitStatus != 0) Unavailable = "the program could not write the source image: " + made.Err;
      break;
    }
    case SourceForm::ByTool:
      SourceArgument = MakeCompressedByTool("disk.dsk." + ext, ext);
      break;
    case SourceForm::Zip:
    case SourceForm::ZipOfCompressed: {
      const fs::path raw = Dir / "os.img";
      test::writeFile(raw, Content);
      fs::path inside = raw;
      if (job.Source == SourceForm::ZipOfCompressed) {
        inside = Dir / ("os.img." + ext);
        if (!CompressWithTool(ext, raw, inside)) throw std::runtime_error("could not compress the zip's image");
      }
      // The -j option drops the folders from the stored path, so the entry is plain os.img or
      // os.img.xz.
      if (RunQuietly("zip -q -j " + ShellQuoted((WorkDir / "os.zip").string()) + " " + ShellQuoted(inside.string())) != 0)
        throw std::runtime_error("could not run zip");
      SourceArgument = "os.zip";
      break;
    }
    case SourceForm::Cut: {
      SourceArgument = MakeCompressedByTool("cut.dsk." + ext, ext);
      test::Bytes bytes = test::readFile(WorkDir / SourceArgument);
      // The remainder is always below the file's size, so at least one byte is lost: a CutAt of
      // 1500000 on a file of 1000000 bytes cuts at 500000.
      TheJob.CutAt %= bytes.size();
      bytes.resize(TheJob.CutAt);
      test::writeFile(WorkDir / SourceArgument, bytes);
      SourceDamaged = true;
      break;
    }
    case SourceForm::Corrupted:
      SourceArgument = MakeCompressedByTool("bad.dsk." + ext, ext);
      FlipBytes(WorkDir / SourceArgument, TheJob.Flips);
      break;
    case SourceForm::Part:
      SourceArgument = MakePart();
      if (SourceArgument.empty()) Unavailable = "the stopped save finished before the signal came";
      break;
    case SourceForm::LoopDisk:
    case SourceForm::VanishingDisk:
      // A vanishing disk starts out as an ordinary loop disk; Tick takes its content away during
      // the copy.
      test::writeFile(Dir / "source.img", Content);
      SourceLoop.emplace(Dir / "source.img");
      SourceArgument = SourceLoop->path().string();
      break;
    case SourceForm::BadSectorDisk: {
      test::writeFile(Dir / "source.img", Content);
      test::FaultyDiskOptions options;
      options.badReads = {{job.BadReadAt, 65536}};
      SourceFaulty = std::make_unique<test::FaultyDisk>(Dir / "source.img", options);
      SourceArgument = SourceFaulty->devicePath().string();
      // What a copy holds at best: the unreadable range as zeros.
      // (A bad range drawn past the disk's end is never read.)
      if (job.BadReadAt < Content.size()) {
        // The end is clipped to the disk's size, for a range that starts inside and runs past it.
        // With BadReadAt 2228224 on a 4 MiB disk, bytes 2228224 up to 2293760 become zeros. Only
        // the expected content changes; source.img was written before.
        std::fill(Content.begin() + static_cast<long>(job.BadReadAt),
                  Content.begin() + static_cast<long>(std::min<std::uint64_t>(job.BadReadAt + 65536, Content.size())), 0);
      }
      break;
    }
    case SourceForm::Folder:
      fs::create_directories(WorkDir / "folder");
      SourceArgument = "folder";
      BadInput = true;
      break;
    case SourceForm::DevZero:
      SourceArgument = "/dev/zero";
      BadInput = true;
      break;
    case SourceForm::TextAsImage:
      std::ofstream(WorkDir / "x.dsk.gz") << "These are not the bytes of a disk image.\n";
      SourceArgument = "x.dsk.gz";
      BadInput = true;
      break;
  }
  // For an image file the program reads the stored file, not the disk inside it, so the file's
  // size replaces DiskSize. Devices keep DiskSize.
  if (!SourceArgument.empty() && !SourceArgument.starts_with("/dev/") && fs::is_regular_file(WorkDir / SourceArgument))
    SourceReadBytes = fs::file_size(WorkDir / SourceArgument);
}

void Fixture::MountTmpfs(const fs::path& where, std::uint64_t size, bool readOnly) {
  fs::create_directories(where);
  const std::string options = std::string(readOnly ? "ro," : "") + "size=" + std::to_string(size);
  if (RunQuietly("mount -t tmpfs -o " + options + " tmpfs " + ShellQuoted(where.string())) != 0)
    throw std::runtime_error("could not mount a tmpfs");
  // Recorded only after the mount succeeded, so TearDown does not try to unmount a folder that
  // never became one.
  Mounts.push_back(where);
}

void Fixture::MakeTarget() {
  const Job& job = TheJob;
  // Writes the backing file and remembers its bytes; it has to run before a device is attached to
  // card.img.
  const auto card = [&](test::Bytes bytes) {
    test::writeFile(Dir / "card.img", bytes);
    CardBefore = std::move(bytes);
  };
  switch (job.Target) {
    case TargetForm::NewImage:
      TargetArgument = "out" + job.TargetExtension;
      break;
    case TargetForm::ExistingImage: {
      TargetArgument = "out" + job.TargetExtension;
      // Another seed than the source's, so that the old image and the new one can be told apart.
      const test::Bytes older = test::mixedBytes(job.Seed + 1, MiB + 4096);
      test::writeFile(Dir / "older.raw", older);
      // Skips ".dsk." to find the codec: ".dsk.xz" gives "xz". For ".dsk" the start is held at 4,
      // which gives an empty codec and a raw image; substr(5) would throw there.
      const std::string codec = job.TargetExtension.substr(std::min<std::size_t>(job.TargetExtension.size(), 5));
      if (codec.empty()) test::writeFile(WorkDir / TargetArgument, older);
      else if (!CompressWithTool(codec, Dir / "older.raw", WorkDir / TargetArgument))
        throw std::runtime_error("could not write the older image");
      ImageBefore = test::readFile(WorkDir / TargetArgument);
      break;
    }
    case TargetForm::FullFileSystem:
      MountTmpfs(WorkDir / "full", job.FileSystemSize, false);
      TargetArgument = "full/out" + job.TargetExtension;
      break;
    case TargetForm::ReadOnlyFolder:
      MountTmpfs(WorkDir / "ro", MiB, true);
      TargetArgument = "ro/out" + job.TargetExtension;
      BadInput = true;
      break;
    case TargetForm::NewFolderName:
      TargetArgument = "a/";
      BadInput = true;
      break;
    case TargetForm::Pipe:
      if (mkfifo((WorkDir / "pipe").c_str(), 0600) != 0) throw std::runtime_error("could not make a FIFO");
      // The reader must exist before the program runs, or the program's own open of the pipe for
      // writing would wait for one.
      Pipe = std::make_unique<FifoReader>(WorkDir / "pipe");
      TargetArgument = "pipe";
      break;
    case TargetForm::BlankCard:
    case TargetForm::SmallerCard:
      card(test::Bytes(job.CardSize, 0));
      TargetLoop.emplace(Dir / "card.img");
      break;
    case TargetForm::UsedCard:
      card(WithPartitionTable(test::patternBytes(job.Seed + 2, job.CardSize)));
      TargetLoop.emplace(Dir / "card.img");
      break;
    case TargetForm::MountedCard: {
      card(test::Bytes(job.CardSize, 0));
      TargetLoop.emplace(Dir / "card.img");
      fs::create_directories(Dir / "mounted");
      TargetMount = std::make_unique<test::MountedPartition>(*TargetLoop, Dir / "mounted");
      // Taken again from the device, because the card now carries the mounted partition and no
      // longer matches the zeros it was made from.
      CardBefore = test::readFile(TargetLoop->path());
      BadInput = true;
      break;
    }
    case TargetForm::CounterfeitCard:
    case TargetForm::FailingCard: {
      card(test::Bytes(job.CardSize, 0));
      test::FaultyDiskOptions options;
      if (job.Target == TargetForm::CounterfeitCard) options.storedSize = job.StoredSize;
      else options.badWrites = {{job.BadWriteAt, 65536}};
      TargetFaulty = std::make_unique<test::FaultyDisk>(Dir / "card.img", options);
      break;
    }
  }
  // From here on a non-empty CardDevice means a card target and a non-empty ImagePath an image
  // file; BytesAtTarget and CardBytes choose by these.
  if (TargetLoop) CardDevice = TargetLoop->path();
  else if (TargetFaulty) CardDevice = TargetFaulty->devicePath();
  if (!CardDevice.empty()) TargetArgument = CardDevice.string();
  else if (job.Target != TargetForm::Pipe && job.Target != TargetForm::NewFolderName) ImagePath = WorkDir / TargetArgument;
}

std::uint64_t Fixture::BytesAtTarget(pid_t pid) const {
  // A disk's own counters see the bytes only once the page cache writes them back; what the
  // program has handed to the kernel is what it has written.
  if (!CardDevice.empty()) return BytesWrittenBy(pid);
  if (Pipe) return Pipe->BytesRead();
  if (ImagePath.empty()) return 0;
  std::error_code ec;
  // Only the .part grows while the job copies: once the final name holds the image, the copy
  // is over and a signal "during the copy" is no longer due.
  const std::uintmax_t part = fs::file_size(ImagePath.string() + ".part", ec);
  // No .part, either not yet created or already renamed, counts as nothing written.
  return ec ? 0 : part;
}

// Meant to be called repeatedly while the program runs. The disk shrinks to nothing once, when the
// target has received VanishAfter bytes.
void Fixture::Tick(pid_t pid) {
  if (TheJob.Source == SourceForm::VanishingDisk && !Vanished && SourceLoop && BytesAtTarget(pid) >= TheJob.VanishAfter) {
    Vanished = true;
    SourceLoop->shrinkTo(0);
  }
}

// Waits for the pipe's writers to close, so it belongs after the program has ended.
test::Bytes Fixture::PipeBytes() { return Pipe ? Pipe->Finish() : test::Bytes{}; }

test::Bytes Fixture::CardBytes() const { return CardDevice.empty() ? test::Bytes{} : test::readFile(CardDevice); }

std::vector<std::string> Fixture::WorkListing() const {
  std::vector<std::string> listing;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(WorkDir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string entry = fs::relative(it->path(), WorkDir).string();
    if (it->is_regular_file()) entry += " (" + std::to_string(it->file_size()) + " bytes)";
    else if (it->is_directory()) entry += "/";
    listing.push_back(entry);
  }
  // Directory order is unspecified; sorting makes two listings comparable.
  std::sort(listing.begin(), listing.end());
  return listing;
}

// Users go before what they use: the mount before its loop device, the devices before their
// backing files in Dir. A second call, as from the destructor, finds the pointers empty and the
// mounts cleared.
void Fixture::TearDown() {
  Pipe.reset();
  TargetMount.reset();
  TargetFaulty.reset();
  TargetLoop.reset();
  SourceFaulty.reset();
  SourceLoop.reset();
  for (auto it = Mounts.rbegin(); it != Mounts.rend(); ++it) {
    // Returning here also skips the deletion below, which would otherwise reach into a file system
    // still mounted.
    if (RunQuietly("umount " + ShellQuoted(it->string())) != 0) return;  // left for the leftover check to report
  }
  Mounts.clear();
  // The error code keeps a failed deletion from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(Dir, ec);
}

}  // namespace velbrook::outcomes
