// The Start command: check phase, preparation, open phase and launch.
//
// Nothing of the target is touched before everything ahead of it has succeeded: the checks
// open no file for writing and create no folder, and the open phase opens the source first.
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "engine/base/boost_system_error.h"
#include "engine/formats/compression_forms.h"
#include "engine/job/copy_worker.h"
#include "engine/job/endpoint_opening.h"
#include "engine/job/endpoints/disk_source.h"
#include "engine/job/endpoints/disk_target.h"
#include "engine/system/image_target.h"
#include "engine/job/job_controller.h"
#include "engine/job/job_settings.h"
#include "engine/system/planted_links.h"
#include "engine/system/same_endpoint.h"
#include "engine/formats/source_facts.h"
#include "engine/job/start_warnings.h"
#include "engine/formats/zip_archive.h"
#include "engine/formats/zip_entry_form.h"
#include "engine/base/text_encoding.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace fs = boost::filesystem;
namespace {

// A message that keeps its exact text and gives the system's reason on the next line.
std::wstring WithReason(const std::wstring& message, const SystemError& error) {
  return error == 0 ? message : message + L"\n" + SystemErrorText(error);
}

// The refusal of a target disk whose first sector is not empty: its first sentence, and advice
// that erases that sector with the tools of this system.
std::wstring FirstSectorNotEmptyText(const std::wstring& targetPath) {
#ifdef _WIN32
  (void)targetPath;
  return L"First sector of the target drive must be empty. Use the 'diskpart' utility to erase the drive.";
#else
  // The node itself, not a link to it or another spelling: the command must hit this disk.
  std::error_code ec;
  const std::filesystem::path named(DiskNodeForPath(targetPath));
  const std::filesystem::path real = std::filesystem::canonical(named, ec);
  const std::wstring node = WideFromUtf8((ec ? named : real).string());
  return L"First sector of the target drive must be empty. The whole sector must be zero ('wipefs -a' leaves "
         L"the protective MBR in place); 'dd if=/dev/zero of=" +
         node + L" bs=1M count=1' erases it, and with it the partition table.";
#endif
}

std::wstring CompressionLine(const CloneJob& job) {
  if (job.Plan.TargetKind != EndpointKind::Stream || !job.Request.CompressImage) return {};
  const CompressionForm* form = FormOfKind(job.Request.CompressionType);
  return form ? (boost::wformat(L"Compress: %s, Level=%d") % form->Name % job.Request.CompressionLevel).str() : L"";
}

// Names the form the content of the source showed, when the content decided; for an archive
// also the entry, and the form of a compressed one.
std::wstring SourceFormLine(const CloneJob& job) {
  if (job.Plan.SourceKind != EndpointKind::Stream || job.Plan.SourceFormFound.empty()) return {};
  std::wstring line = L"Source Image: " + job.Plan.SourceFormFound;
  if (!job.Plan.SourceEntry.empty()) line += L", entry " + job.Plan.SourceEntry;
  if (!job.Plan.SourceEntry.empty() && job.Plan.SourceDecoded()) line += L", " + ImageFormName(FormOfCompression(job.Plan.SourceCompression));
  return line;
}

// The refusal of a source that exists and is no file to read an image from (a folder, a
// character device such as /dev/zero, a pipe); empty for anything else, a missing file too.
// A block device took the disk road when the source was named.
std::wstring NotAnImageFileText(const std::wstring& path, fs::file_type type) {
  switch (type) {
    case fs::directory_file:
      return L"Source is a folder: " + path + L"\nName an image file, or a disk.";
    case fs::character_file:
      return L"Source is not a disk or an image file: " + path + L" is a character device.";
    case fs::fifo_file:
      return L"Source is not a disk or an image file: " + path + L" is a pipe.";
    case fs::socket_file:
    case fs::block_file:
      return L"Source is not a disk or an image file: " + path;
    default:
      return {};
  }
}

// The part of a target name that names a folder and no image: the whole name of a folder that
// exists, or a name that ends in a separator (which became "a/.dsk" when its extension was
// fitted); empty for the name of a file.
std::wstring FolderNamedAsTarget(const ImagePaths& paths, const std::wstring& target, bool existingFolder) {
  if (existingFolder) return target;
  const std::wstring bare = paths.StripImageExtension(target);
  const bool endsInSeparator = !bare.empty() && (bare.back() == L'/' || bare.back() == fs::path::preferred_separator);
  return endsInSeparator ? bare : std::wstring();
}

}  // namespace

StartCheck JobController::CheckRequest() {
  CloneJob& job = *TheJob;
  if (job.Request.SourcePath.empty()) {
    return StartCheck::Refused(L"Source path not specified");
  }
  if (job.Request.TargetPath.empty()) {
    return StartCheck::Refused(L"Target path not specified");
  }
  if (job.Request.SourcePath == job.Request.TargetPath ||
      NameSameData(job.Request.SourcePath, job.Plan.SourceKind, job.Request.TargetPath, job.Plan.TargetKind)) {
    return StartCheck::Refused(L"Specified source and target are the same");
  }
  if (StartCheck source = CheckSource(); !source) return source;
  return CheckTarget();
}

// Opens a disk into `handle` and reads its size; on failure says why (the handle may stay open:
// the caller closes it).
StartCheck JobController::OpenSizedDisk(const std::wstring& path, DiskRole role, DiskHandle& handle, std::int64_t& size) {
  const bool source = role == DiskRole::Source;
  DiskOpenResult opened;
  FrontEnd.WhileOpeningDisk([&] { opened = OpenDisk(path, role); });
  if (!opened.Handle.Valid()) {
    const std::wstring what = source ? L"Could not open source drive" : L"Could not open target drive";
    // The disk service's refusal says why in its own words (polkit's, for a user not allowed).
    std::wstring message = opened.Reason.empty() ? WithReason(what, opened.Error) : what + L"\n" + opened.Reason;
    // A target held by a mount says which.
    if (!source && opened.Error == SystemError(EBUSY)) {
      if (const std::wstring inUse = TargetInUseText(path); !inUse.empty()) message += L"\n" + inUse;
    }
    return StartCheck::Refused(message);
  }
  handle = opened.Handle;
  const DiskSizeResult queried = QueryDiskSize(handle);
  if (queried.Error != 0) {
    return StartCheck::Refused(
        WithReason(source ? L"Could not get source drive size" : L"Could not get target drive size", queried.Error));
  }
  size = queried.Size;
  return StartCheck::Passed();
}

// A source disk is opened here once and kept for the copy.
StartCheck JobController::CheckSource() {
  CloneJob& job = *TheJob;
  switch (job.Plan.SourceKind) {
    case EndpointKind::Disk: {
      DiskHandle handle;
      const StartCheck opened = OpenSizedDisk(job.Request.SourcePath, DiskRole::Source, handle, job.Plan.SourceSize);
      // Kept open for the copy; released with the endpoints when the start goes no further.
      job.Run.Source = std::make_unique<DiskSource>(handle, job.Plan.SourceSize);
      if (!opened) return opened;
      // Copying a disk that is written meanwhile is allowed, but never without a word.
      const std::wstring warning = MountedSourceWarning(job.Request.SourcePath);
      if (!warning.empty() && FrontEnd.Ask(QuestionKind::MountedSource, warning) != Answer::Yes) return StartCheck::Declined();
      break;
    }
    case EndpointKind::Stream:
      if (StartCheck image = CheckSourceImage(); !image) return image;
      break;
    default:
      return StartCheck::Refused(L"Unknown source stream type");
  }

  if (job.Plan.SourceSize == 0) {
    return StartCheck::Refused(L"Source is zero bytes");
  }
  // An image a job left incomplete looks like any other: only its name says its end is missing.
  if (job.Plan.SourceKind == EndpointKind::Stream && NamesPartialImage(job.Request.SourcePath) &&
      FrontEnd.Ask(QuestionKind::IncompleteSource, IncompleteSourceQuestion(job.Request.SourcePath)) != Answer::Yes) {
    return StartCheck::Declined();
  }
  return StartCheck::Passed();
}

// An image source: its form (by its name, or else by its content), and its size, or the size
// of the compressed file against which progress is shown.
StartCheck JobController::CheckSourceImage() {
  CloneJob& job = *TheJob;
  boost::system::error_code ec;
  const fs::path source(NativePath(job.Request.SourcePath).native());
  const fs::file_status status = fs::status(source, ec);
  if (!fs::is_regular_file(status)) {
    const std::wstring notAFile = NotAnImageFileText(job.Request.SourcePath, status.type());
    if (!notAFile.empty()) {
      return StartCheck::Refused(notAFile);
    }
    // Missing: the plain message. Anything else (no permission to look) also gives the
    // system's reason.
    const bool plainlyMissing = !ec || ec == boost::system::errc::no_such_file_or_directory;
    return StartCheck::Refused(WithReason(L"Source file not found", plainlyMissing ? SystemError() : SystemErrorOf(ec, EIO)));
  }
  const auto size = fs::file_size(source, ec);
  if (ec) {
    return StartCheck::Refused(WithReason(L"Source file not found", SystemErrorOf(ec, EIO)));
  }
  if (!ThePaths.HasImageExtension(job.Request.SourcePath)) {
    const FormProbe probe = ProbeImageForm(job.Request.SourcePath);
    if (probe.Error != 0) {
      return StartCheck::Refused(WithReason(L"Could not open source image", probe.Error));
    }
    job.Plan.SourceFormFound = ImageFormName(probe.Form);
    job.Plan.SourceCompression = DecompressorOfForm(probe.Form);
    if (probe.Form == ImageForm::Zip) {
      job.Plan.SourceFileSize = static_cast<std::int64_t>(size);
      return ChooseArchiveEntry();
    }
  }
  if (!job.Plan.SourceDecoded()) {
    job.Plan.SourceSize = static_cast<std::int64_t>(size);
    return StartCheck::Passed();
  }
  job.Plan.SourceFileSize = static_cast<std::int64_t>(size);
  const SourceFacts facts = InspectCompressedSource(job.Request.SourcePath, job.Plan.SourceCompression);
  if (!facts.Refusal.empty()) {
    return StartCheck::Refused(L"Could not open source image\n" + facts.Refusal);
  }
  job.Plan.SourceSize = facts.StatedSize;
  job.Plan.SourceSizeAtLeast = facts.SizeAtLeast;
  return StartCheck::Passed();
}

// A zip archive source: the entry that holds the disk image, asked for when that is not plain.
StartCheck JobController::ChooseArchiveEntry() {
  CloneJob& job = *TheJob;
  const ZipListing listing = ListZipEntries(job.Request.SourcePath);
  if (listing.Entries.empty()) {
    return StartCheck::Refused(L"Could not open source image\n" +
                     (listing.Ok() ? std::wstring(L"The archive holds no file.") : listing.Error));
  }
  const EntryChoice choice = ChooseDiskImageEntry(listing.Entries);
  std::size_t index = choice.Index;
  if (choice.Kind == EntryChoiceKind::Several) {
    std::vector<std::wstring> names;
    for (const std::size_t candidate : choice.Candidates) names.push_back(listing.Entries[candidate].Name);
    const int answer = FrontEnd.ChooseEntry(job.Request.SourcePath, names);
    if (answer < 0 || static_cast<std::size_t>(answer) >= names.size()) return StartCheck::Declined();
    index = choice.Candidates[static_cast<std::size_t>(answer)];
  }
  const ZipEntryInfo& entry = listing.Entries[index];
  // The entry is read as its content says, as a file would be: one level of compression is
  // decoded, anything packed deeper is refused.
  const ZipEntryForm forms = ProbeZipEntryForm(job.Request.SourcePath, entry.Name);
  std::wstring refusal = forms.Error.empty() ? NestedEntryRefusal(entry.Name, forms) : forms.Error;
  if (!refusal.empty()) {
    return StartCheck::Refused(L"Could not open source image\n" + refusal);
  }
  job.Plan.SourceEntry = entry.Name;
  job.Plan.SourceCompression = DecompressorOfForm(forms.Form);
  // Only the decoded data knows its size: the entry's is that of the compressed data.
  job.Plan.SourceSize = job.Plan.SourceDecoded() ? -1 : entry.Size;
  return StartCheck::Passed();
}

StartCheck JobController::CheckTarget() {
  return TheJob->Plan.TargetKind == EndpointKind::Disk ? CheckTargetDisk() : CheckTargetImage();
}

// The target disk is opened once: the disk whose size and first sector were checked is the
// disk the copy writes, whatever is plugged in or renamed meanwhile.
StartCheck JobController::CheckTargetDisk() {
  CloneJob& job = *TheJob;
  DiskHandle handle;
  const StartCheck opened = OpenSizedDisk(job.Request.TargetPath, DiskRole::Target, handle, job.Plan.TargetSize);
  // The endpoint owns the disk from here on; the checks below read through the same handle.
  job.Run.Target = std::make_unique<DiskTarget>(handle);
  if (!opened) return opened;
  std::byte sector[FirstSectorSize] = {};
  const DiskIoResult read = ReadFirstSector(handle, sector);
  if (read.Failed()) {
    return StartCheck::Refused(WithReason(L"Could not read first sector of target drive", read.Error));
  }
  // A disk that holds something (a used card: its partition table) is written over only on
  // an explicit yes; one in use was refused by its exclusive open already.
  if (std::any_of(std::begin(sector), std::end(sector), [](std::byte b) { return b != std::byte{0}; })) {
    const std::wstring description = DescribeDisk ? DescribeDisk(job.Request.TargetPath) : std::wstring();
    const std::wstring question = OverwriteDiskQuestion(job.Request.TargetPath, description, job.Plan.TargetSize);
    const Answer answer = FrontEnd.Ask(QuestionKind::OverwriteDisk, question);
    if (answer == Answer::NotAsked) return StartCheck::Refused(FirstSectorNotEmptyText(job.Request.TargetPath));
    if (answer != Answer::Yes) return StartCheck::Declined();
  }
  if (SourceKnownLargerThanTarget(job) &&
      FrontEnd.Ask(QuestionKind::Truncate, L"Source larger than target drive. Continue anyway?") != Answer::Yes) {
    return StartCheck::Declined();
  }
  return StartCheck::Passed();
}

// Decides where the image is written, and asks before an existing image is replaced.
StartCheck JobController::CheckTargetImage() {
  CloneJob& job = *TheJob;
  // Run as root, a write through a link that another user planted would land in any file.
  if (const PlantedLink link = FindPlantedLink(job.Request.TargetPath); link.Found()) {
    return StartCheck::Refused(L"Could not create target image\nThe target is reached through the link " + link.Path +
                     L", which belongs to " + link.Owner +
                     L" in a folder that others can write to; such a link is not followed. Name the file it "
                     L"points to, or remove the link.");
  }
  const ImageTargetState state = InspectImageTarget(job.Request.TargetPath);
  if (state.Error != 0) {
    return StartCheck::Refused(WithReason(L"Could not create target image", state.Error));
  }
  if (const std::wstring folder = FolderNamedAsTarget(ThePaths, job.Request.TargetPath, state.Directory); !folder.empty()) {
    return StartCheck::Refused(L"Could not create target image\n" + folder + L" names a folder: give the image a file name.");
  }
  if (state.Exists && !state.Regular) {
    // A pipe or a device such as /dev/null takes the bytes as they come; it has no name to give.
    job.Plan.TargetWritePath = job.Request.TargetPath;
    job.Plan.TargetFinalPath.clear();
  } else {
    job.Plan.TargetFinalPath = FinalImagePath(job.Request.TargetPath);
    job.Plan.TargetWritePath = PartialImagePath(job.Plan.TargetFinalPath, [&job](const std::wstring& name) {
      return name == job.Request.SourcePath || NameSameData(job.Request.SourcePath, job.Plan.SourceKind, name, EndpointKind::Stream);
    });
    if (WouldCreateInDeviceFileSystem(job.Plan.TargetWritePath)) {
#ifdef _WIN32
      return StartCheck::Refused(L"Could not create target image\nNothing is created among the system's devices: a disk is "
                    L"named \\\\.\\PhysicalDriveN, an image by a path in a folder of its own.");
#else
      return StartCheck::Refused(L"Could not create target image\nNothing is created under /dev: a disk is named by its "
                    L"device node, an image by a path in a folder of its own.");
#endif
    }
  }
  // A folder that takes no new file is refused with the system's reason before any question.
  if (!job.Plan.TargetFinalPath.empty()) {
    if (const SystemError refusal = CreationRefusal(job.Plan.TargetWritePath); refusal != 0) {
      return StartCheck::Refused(WithReason(L"Could not create target image", refusal));
    }
  }
  if (StartCheck room = CheckRoomForImage(); !room) return room;
  if (state.Regular && state.Size > 0 && job.Request.TargetPath != ConfirmedReplace) {
    const std::wstring question = (boost::wformat(L"Replace the existing image %s?\nIt holds %s, and stays as it is "
                                                  L"until the new image is complete.") %
                                   job.Request.TargetPath % FormatByteSize(state.Size))
                                      .str();
    if (FrontEnd.Ask(QuestionKind::Replace, question) != Answer::Yes) return StartCheck::Declined();
  }
  return StartCheck::Passed();
}

// A raw image as large as the source must fit where it is written; a compressed one has no
// size known beforehand, so its room is only reported.
StartCheck JobController::CheckRoomForImage() {
  CloneJob& job = *TheJob;
  if (job.Plan.TargetFinalPath.empty()) return StartCheck::Passed();  // a pipe or a device takes the bytes
  job.Plan.TargetFreeSpace = FreeSpaceFor(job.Plan.TargetWritePath);
  const std::int64_t needed = job.Plan.SourceSize != -1 ? job.Plan.SourceSize : job.Plan.SourceSizeAtLeast;
  if (job.Request.CompressImage || job.Plan.TargetFreeSpace < 0 || needed <= job.Plan.TargetFreeSpace) return StartCheck::Passed();
  const Answer answer = FrontEnd.Ask(QuestionKind::LowSpace, LowSpaceQuestion(job.Request.TargetPath, needed, job.Plan.TargetFreeSpace));
  return answer == Answer::Yes ? StartCheck::Passed() : StartCheck::Declined();
}

bool JobController::OpenEndpoints() {
  CloneJob& job = *TheJob;
  bool success = true;
  const auto fail = [&](const std::wstring& message, const SystemError& error) {
    Starting.Log.push_back(message);
    if (error != 0) Starting.Log.push_back(SystemErrorText(error));
    success = false;
  };
  const auto failFilter = [&](const std::wstring& reason) {
    if (reason.empty()) return;
    Starting.Log.push_back(L"Could not set up the compression: " + reason);
    success = false;
  };

  // A source disk and a target disk were opened by the checks and stay open for the copy.
  if (job.Plan.SourceKind == EndpointKind::Stream) {
    const ImageOpenResult opened = OpenSourceImage(job);
    if (!opened.FileOpened) fail(L"Could not open source image", opened.Error);
    failFilter(opened.FilterError);
  }
  // Nothing of the target is touched, no folder made, before the source is ready to read.
  if (!success || job.Plan.TargetKind == EndpointKind::Disk) return success;

  int pipeProbe = -1;
  if (job.Plan.TargetFinalPath.empty() && InspectImageTarget(job.Plan.TargetWritePath).Pipe) {
    const WriteDescriptor probe = OpenPipeWithReader(job.Plan.TargetWritePath);
    pipeProbe = probe.Fd;
    if (!probe.Ok()) {
      fail(L"Could not create target image", probe.Error);
      if (probe.Error == ENXIO) Starting.Log.push_back(L"Nothing reads from the pipe " + job.Plan.TargetWritePath);
      return false;
    }
  }
  const fs::path folder = fs::path(NativePath(job.Plan.TargetWritePath).native()).parent_path();
  boost::system::error_code ec;
  // A name without a folder is written in the current directory; a pipe or device written as
  // it is needs none (Windows names pipes \\.\pipe\NAME, where no folder can be made).
  if (!folder.empty() && !job.Plan.TargetFinalPath.empty() && !fs::is_directory(folder, ec)) {
    ec.clear();
    if (!fs::create_directories(folder, ec)) fail(L"Could not create target directory", SystemErrorOf(ec, EIO));
  }
  if (success) {
    const std::wstring planned = job.Plan.TargetWritePath;
    const ImageOpenResult opened = OpenTargetImage(job);
    if (!opened.FileOpened) fail(L"Could not create target image", opened.Error);
    failFilter(opened.FilterError);
    if (opened.FileOpened && job.Plan.TargetWritePath != planned) {
      Starting.Log.push_back(L"Temporary Image: " + job.Plan.TargetWritePath + L" (" + planned + L" exists and is left as it is)");
    }
  }
  ClosePipeProbe(pipeProbe);
  return success;
}

void JobController::AbandonStart() {
  // Nothing was written: a file this start created holds nothing and goes, disks are closed as
  // they were.
  AbandonEndpoints(*TheJob);
}

void JobController::Launch() {
  CloneJob& job = *TheJob;
  job.Result.StartTime = static_cast<std::int64_t>(std::time(nullptr));
  try {
    job.Run.WorkerThread = std::make_unique<boost::thread>([this] { CopyWorker(*TheJob, [this] { FrontEnd.PostJobFinished(); }); });
  } catch (const std::exception& e) {
    AbandonStart();
    Starting.Log.push_back(L"Could not start the copy: " + WideFromUtf8(e.what()));
    Starting.Error = L"Error occured starting the clone";
    return;
  }
  Starting.Log.push_back((boost::wformat(L"Start Time: %s") % FormatLocalTime(job.Result.StartTime)).str());
  Starting.Started = true;
  Awake.Acquire();
}

StartOutcome JobController::OnStart() {
  if (Running()) return {};
  Starting = StartOutcome{};
  // A fresh record: nothing of an earlier job carries over.
  TheJob = std::make_unique<CloneJob>();
  CloneJob& job = *TheJob;
  job.Request = TheRequest;
  job.Plan = Preview();
  if (const StartCheck check = CheckRequest(); !check) {
    AbandonStart();
    Starting.Error = check.Refusal;
    return std::exchange(Starting, {});
  }

  Tracker.Start(job, MonotonicMilliseconds());
  // The log of the last job gives way to this one's.
  Starting.NewLog = true;
  Starting.Log = {L"Source: " + job.Request.SourcePath, L"Target: " + job.Request.TargetPath};
  for (const std::wstring& line : {SourceFormLine(job), CompressionLine(job)}) {
    if (!line.empty()) Starting.Log.push_back(line);
  }
  StoreCompressionSettings(Settings, CompressionSettingsOf(job.Request));
  if (job.Plan.TargetKind == EndpointKind::Stream && job.Request.CompressImage && job.Plan.TargetFreeSpace >= 0) {
    Starting.Log.push_back(L"Free Space: " + FormatByteSize(job.Plan.TargetFreeSpace) + L" where the image is written");
  }

  if (!OpenEndpoints()) {
    AbandonStart();
    Starting.Error = L"Error occured starting the clone";
    return std::exchange(Starting, {});
  }
  // A confirmation answers for one replacement.
  ConfirmedReplace.clear();
  Launch();
  return std::exchange(Starting, {});
}

}  // namespace velbrook
