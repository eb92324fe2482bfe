// The progress tick and the report at the end of a job.
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/system/image_target.h"
#include "engine/job/job_controller.h"
#include "engine/system/own_files.h"
#include "engine/base/text_encoding.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace fs = boost::filesystem;
namespace {

constexpr std::size_t BadBlocksListed = 8;

// The line that says why a job ended before its source did; empty for a job that completed.
std::wstring EndLine(const CloneJob& job) {
  const JobEnd& end = job.Result.End;
  switch (end.Reason) {
    case JobEndReason::NotEnded:
    case JobEndReason::Completed:
      return {};
    case JobEndReason::Stopped:
      return L"Stopped by the user";
    case JobEndReason::SourceEndedEarly:
      return (boost::wformat(L"Source ended early at offset %lld") % end.Offset).str();
    case JobEndReason::SourceDamaged: {
      // The decompressor's own words say more than an errno.
      // A damaged archive around a compressed entry explains why its decoder ran dry.
      std::wstring reason = job.Run.ArchiveRead.Damaged() ? job.Run.ArchiveRead.DamageText : job.Run.SourceRead.DamageText;
      if (reason.empty() && end.Error != 0) reason = SystemErrorText(end.Error);
      return (boost::wformat(L"Source damaged or truncated at offset %lld") % end.Offset).str() +
             (reason.empty() ? L"" : L": " + reason);
    }
    case JobEndReason::SourceRemoved:
      return (boost::wformat(L"Source disk was removed at offset %lld") % end.Offset).str();
    case JobEndReason::TargetWriteFailed:
      if (NoSpaceError(end.Error)) return (boost::wformat(L"Target full at offset %lld") % end.Offset).str();
      return (boost::wformat(L"Write failed at offset %lld: %s") % end.Offset % SystemErrorText(end.Error)).str();
    case JobEndReason::FlushFailed:
      return L"Could not finish writing the target: " + SystemErrorText(end.Error);
  }
  return {};
}

std::wstring BadBlocksLine(const std::vector<std::int64_t>& offsets) {
  std::wstring line = (boost::wformat(L"Unreadable blocks written as zeros: %d, at offsets") % offsets.size()).str();
  const std::size_t listed = std::min(offsets.size(), BadBlocksListed);
  for (std::size_t i = 0; i < listed; ++i) line += (boost::wformat(L"%s %lld") % (i ? L"," : L"") % offsets[i]).str();
  if (offsets.size() > listed) line += (boost::wformat(L" and %d more") % (offsets.size() - listed)).str();
  return line;
}

std::wstring PlainBlocks(std::int64_t count) {
  return count == 1 ? L"1 block differs" : (boost::wformat(L"%lld blocks differ") % count).str();
}

// What a disk that gave back a block written elsewhere stores: about the distance between the
// two offsets, whatever size it claims.
std::wstring WrapLine(const VerifyResult& v, std::int64_t claimedSize) {
  const std::int64_t stored = v.WrappedAt > v.WrittenAt ? v.WrappedAt - v.WrittenAt : v.WrittenAt - v.WrappedAt;
  std::wstring line = (boost::wformat(L"The disk returns at offset %lld what was written at offset %lld: it stores about %s") %
                       v.WrappedAt % v.WrittenAt % FormatByteSize(stored))
                          .str();
  if (claimedSize > stored) line += L", not the " + FormatByteSize(claimedSize) + L" it claims";
  return line;
}

// The checksum file beside an image: the digest of the file it names, in the form that
// `sha256sum -c` reads.
SystemError WriteChecksumFile(const std::wstring& imagePath, const std::string& digest, std::wstring& checksumPath) {
  const std::filesystem::path image = NativePath(imagePath);
  checksumPath = imagePath + L".sha256";
  // The name as UTF-8 on every system: the checking tools compare it byte for byte.
  const std::string line = digest + "  " + Utf8FromWide(WideFromNative(image.filename())) + "\n";
  // Written whole under a fresh name and renamed: a link at the name is replaced, not followed.
  return ReplaceFileContent(checksumPath, line);
}

}  // namespace

std::vector<std::wstring> VerifyLines(const CloneJob& job) {
  const VerifyResult& v = job.Result.Verified;
  const std::wstring what = job.Plan.TargetKind == EndpointKind::Disk ? L"the disk" : L"the image";
  switch (v.Outcome) {
    case VerifyOutcome::NotRun:
      return {};
    case VerifyOutcome::Passed:
      return {(boost::wformat(L"Verified: %s, no differences") % FormatByteSize(v.Bytes)).str()};
    case VerifyOutcome::Differs: {
      std::vector<std::wstring> lines{(boost::wformat(L"Verify failed: %s, the first at offset %lld") %
                                       PlainBlocks(v.DifferingBlocks) % v.FirstDifference)
                                          .str()};
      if (v.WrappedAt >= 0) lines.push_back(WrapLine(v, job.Plan.TargetSize));
      return lines;
    }
    case VerifyOutcome::ReadFailed: {
      std::wstring reason = v.Reason;
      if (reason.empty() && v.Error != 0) reason = SystemErrorText(v.Error);
      std::wstring line = (boost::wformat(L"Verify failed: could not read %s back at offset %lld") % what % v.FailedOffset).str();
      if (!reason.empty()) line += L": " + reason;
      std::vector<std::wstring> lines{line};
      if (v.DifferingBlocks > 0) {
        lines.push_back((boost::wformat(L"Verify failed: %s, the first at offset %lld") % PlainBlocks(v.DifferingBlocks) %
                         v.FirstDifference)
                            .str());
      }
      if (v.WrappedAt >= 0) lines.push_back(WrapLine(v, job.Plan.TargetSize));
      return lines;
    }
    case VerifyOutcome::Stopped:
      return {L"Not verified: the verification was stopped by the user"};
    case VerifyOutcome::CannotReadBack:
      return {L"Not verified: the target cannot be read back"};
  }
  return {};
}

std::vector<std::wstring> EndedEarlyLines(const CloneJob& job) {
  std::vector<std::wstring> lines;
  if (!job.Result.BadBlockList.empty()) lines.push_back(BadBlocksLine(job.Result.BadBlockList));
  if (const std::wstring end = EndLine(job); !end.empty()) lines.push_back(end);
  if (job.Result.End.Reason == JobEndReason::SourceDamaged && job.Run.SourceRead.ChecksumFailed) {
    lines.push_back((boost::wformat(L"The checksum failed: the bytes after offset %lld were not confirmed and may be wrong") %
                     job.Run.SourceRead.VerifiedBytes)
                        .str());
  }
  if (!job.Result.IncompleteImagePath.empty()) {
    // A complete image that failed verification is not taken for the image either.
    const wchar_t* format = job.Result.End.Reason == JobEndReason::Completed ? L"The image that failed verification is kept as %s"
                                                                       : L"The incomplete image is kept as %s";
    lines.push_back((boost::wformat(format) % job.Result.IncompleteImagePath).str());
  }
  return lines;
}

std::vector<std::wstring> BuildReport(const CloneJob& job, std::int64_t compressedSize) {
  const std::int64_t position = job.Run.Position.load();
  const std::int64_t duration = job.Result.FinishTime - job.Result.StartTime;
  const std::wstring durationText = FormatDuration(duration);
  std::vector<std::wstring> lines;

  lines.push_back((boost::wformat(L"Finish Time: %s") % FormatLocalTime(job.Result.FinishTime)).str());
  if (duration > 0) lines.push_back((boost::wformat(L"Average Speed: %s/s") % FormatByteSize(position / duration)).str());
  lines.push_back((boost::wformat(L"Duration: %s") % durationText).str());
  lines.push_back((boost::wformat(L"Source Bytes: %s") %
                   (job.Plan.SourceSize == -1 ? std::wstring(L"Unknown") : std::to_wstring(job.Plan.SourceSize)))
                      .str());
  lines.push_back((boost::wformat(L"Copied Bytes: %lld") % position).str());
  if (job.Plan.TargetKind == EndpointKind::Stream && job.Request.CompressImage && compressedSize >= 0) {
    lines.push_back((boost::wformat(L"Compressed Size: %s") % FormatByteSize(compressedSize)).str());
    // With nothing copied there is no ratio to give.
    if (position > 0) lines.push_back((boost::wformat(L"Compression Ratio: %d%%") % (compressedSize * 100 / position)).str());
  }
  if (job.Plan.SparseTarget && job.Result.SpaceTaken >= 0) {
    lines.push_back((boost::wformat(L"Space Taken: %s (blocks of zeros are left as holes)") % FormatByteSize(job.Result.SpaceTaken)).str());
  }
  if (job.Run.SourceRead.TrailingBytes > 0) {
    lines.push_back(
        (boost::wformat(L"Ignored %lld bytes after the end of the compressed image") % job.Run.SourceRead.TrailingBytes).str());
  }
  if (!job.Result.SourceSha256.empty()) lines.push_back(L"SHA-256: " + WideFromUtf8(job.Result.SourceSha256));
  if (!job.Result.TargetFileSha256.empty()) {
    const std::wstring& named = job.Plan.TargetFinalPath.empty() ? job.Request.TargetPath : job.Plan.TargetFinalPath;
    const std::wstring name = WideFromNative(NativePath(named).filename());
    lines.push_back(L"SHA-256 of " + name + L": " + WideFromUtf8(job.Result.TargetFileSha256));
  }
  if (!job.Result.ChecksumFilePath.empty()) {
    lines.push_back(job.Result.ChecksumFileError.empty()
                        ? L"Checksum file: " + job.Result.ChecksumFilePath
                        : L"Could not write the checksum file " + job.Result.ChecksumFilePath + L": " + job.Result.ChecksumFileError);
  }
  for (const std::wstring& line : VerifyLines(job)) lines.push_back(line);
  for (const std::wstring& line : EndedEarlyLines(job)) lines.push_back(line);
  lines.push_back((boost::wformat(L"Copied %s in %s") % FormatByteSize(position) % durationText).str());
  return lines;
}

const ProgressView& JobController::OnTimer(std::uint64_t nowMs) { return Tracker.Tick(*TheJob, nowMs); }

void JobController::FinishImageTarget() {
  CloneJob& job = *TheJob;
  if (job.Plan.TargetKind != EndpointKind::Stream || job.Plan.TargetFinalPath.empty()) return;
  // A stop is a stop until the image has its final name: one during the read-back, or after the
  // worker ended, keeps the old image, and the new one is cut as a stopped job leaves it.
  if (job.Result.End.Reason == JobEndReason::Completed && (job.Run.StopAsked || job.Result.Verified.Outcome == VerifyOutcome::Stopped)) {
    job.Result.End = {JobEndReason::Stopped, job.Run.Position.load(), 0};
    // A compressed image whose stream was ended before the stop came loses its end again.
    job.Run.Target->CutOffEnd();
  }
  // An image that reads back otherwise than written does not replace anything.
  if (job.Result.End.Reason == JobEndReason::Completed && !job.Result.Verified.Failed()) {
    const FinalNaming naming = GiveFinalName(job.Plan.TargetWritePath, job.Plan.TargetFinalPath);
    if (naming.Renamed) {
      job.Plan.TargetWritePath = job.Plan.TargetFinalPath;
      WriteChecksumOfImage();
    }
    // Renamed but not flushed: the image is whole under its name, which a crash may still undo.
    if (naming.Error) job.Result.End = {JobEndReason::FlushFailed, job.Run.Position.load(), naming.Error};
    if (naming.Renamed) return;
  }
  job.Result.IncompleteImagePath = job.Plan.TargetWritePath;
}

void JobController::WriteChecksumOfImage() {
  CloneJob& job = *TheJob;
  // A raw image's bytes are the source's; a compressed one is named with its own digest.
  const std::string& digest = job.Request.CompressImage ? job.Result.TargetFileSha256 : job.Result.SourceSha256;
  if (digest.empty()) return;
  if (const SystemError error = WriteChecksumFile(job.Plan.TargetFinalPath, digest, job.Result.ChecksumFilePath); error != 0) {
    job.Result.ChecksumFileError = SystemErrorText(error);
  }
}

std::optional<JobReport> JobController::OnJobFinished() {
  CloneJob& job = *TheJob;
  if (!job.Run.WorkerThread) return std::nullopt;  // a stray message: no job to finish
  job.Run.WorkerThread->join();
  job.Run.WorkerThread.reset();
  FinishImageTarget();
  // The figures of the end, not of the last tick.
  Tracker.Finish(job);

  std::int64_t compressedSize = -1;
  if (job.Plan.TargetKind == EndpointKind::Stream && job.Request.CompressImage) {
    const std::wstring& written = job.Plan.TargetWritePath.empty() ? job.Request.TargetPath : job.Plan.TargetWritePath;
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(NativePath(written).native(), ec);
    if (!ec) compressedSize = static_cast<std::int64_t>(size);
  }
  job.Result.SpaceTaken = job.Plan.SparseTarget ? SpaceTakenByFile(job.Plan.TargetWritePath) : -1;
  JobReport report;
  report.Lines = BuildReport(job, compressedSize);
  Awake.Release();
  // Anything short of every byte copied intact is said with a warning, never as a success; a
  // target that does not hold what was written, with an error.
  const auto joined = [](const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\n";
    return text;
  };
  const std::vector<std::wstring> reasons = EndedEarlyLines(job);
  if (job.Result.Verified.Failed()) {
    report.Box = ReportBox::VerifyFailed;
    report.BoxText = joined(VerifyLines(job)) + joined(reasons) + report.Lines.back();
  } else if (reasons.empty()) {
    report.Box = ReportBox::Done;
    report.BoxText = report.Lines.back();
  } else {
    report.Box = ReportBox::EndedEarly;
    report.BoxText = joined(reasons) + report.Lines.back();
  }
  report.CloseWindow = job.Run.CloseRequested;
  report.Stopped = job.Result.End.Reason == JobEndReason::Stopped || job.Result.Verified.Outcome == VerifyOutcome::Stopped;
  report.Completed = job.Result.End.Reason == JobEndReason::Completed;
  report.UnreadableBlocks = !job.Result.BadBlockList.empty();
  return report;
}

}  // namespace velbrook
