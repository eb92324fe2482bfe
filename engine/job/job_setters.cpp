// Source, target and compression choices: the only ways the endpoint fields change.
#include "engine/system/image_target.h"
#include "engine/job/job_controller.h"
#include "engine/job/job_settings.h"
#include "engine/system/raw_disk.h"

#include <utility>

namespace velbrook {
namespace {

// A disk by its program name or device node, or any other path that reaches a block device
// (a symlink, "//dev/sdb", "/dev/block/8:16"): every disk rule applies to all of them.
// A device node that exists and is no block device (/dev/null) is written like a pipe.
bool NamesDisk(const ImagePaths& paths, const std::wstring& path) {
  if (NamesBlockDevice(path)) return true;
  return paths.IsPhysicalDrivePath(path) && !NamesSpecialFile(path);
}

}  // namespace

std::wstring FittedTargetName(const ImagePaths& paths, const std::wstring& text, bool compress, CompressionKind kind) {
  // A pipe or a device takes the bytes under its own name; another name would be a new file.
  if (NamesSpecialFile(text)) return text;
  return paths.FitImageName(text, compress, kind);
}

JobController::JobController(JobFrontEnd& frontEnd, SettingsStore& settings, DiskDescriber describeDisk)
    : FrontEnd(frontEnd), Settings(settings), DescribeDisk(std::move(describeDisk)) {}

JobController::~JobController() {
  if (TheJob->Run.WorkerThread) {
    RequestStop();
    TheJob->Run.WorkerThread->join();
    TheJob->Run.WorkerThread.reset();
  }
}

void JobController::LoadSettings() {
  TakeCompressionSettings(TheRequest, LoadCompressionSettings(Settings));
  TakeCheckSettings(TheRequest, LoadCheckSettings(Settings));
}

JobPlan JobController::Preview() const {
  JobPlan plan;
  plan.SourceKind = SourceKindChosen;
  plan.TargetKind = TargetKindChosen;
  if (plan.SourceKind == EndpointKind::Stream) {
    plan.SourceCompression = ThePaths.CompressionOfImagePath(TheRequest.SourcePath);
  }
  return plan;
}

void JobController::SetSourcePath(const std::wstring& path, const std::wstring& label) {
  TheRequest.SourcePath = path;
  TheRequest.SourceLabel = label;
  SourceKindChosen = NamesDisk(ThePaths, path) ? EndpointKind::Disk : EndpointKind::Stream;
}

void JobController::SetTargetPath(const std::wstring& path) {
  TheRequest.TargetPath = path;
  if (NamesDisk(ThePaths, path)) {
    TargetKindChosen = EndpointKind::Disk;
  } else {
    TargetKindChosen = EndpointKind::Stream;
    FitTarget(path);
    const CompressionKind kind = ThePaths.CompressionOfImagePath(TheRequest.TargetPath);
    if (kind != CompressionKind::None) {
      TheRequest.CompressImage = true;
      TheRequest.CompressionType = kind;
    } else {
      TheRequest.CompressImage = false;
    }
  }
}

void JobController::FitTarget(const std::wstring& text) {
  TheRequest.TargetPath = FittedTargetName(ThePaths, text, TheRequest.CompressImage, TheRequest.CompressionType);
}

void JobController::ToggleCompression(const std::wstring& targetText) {
  TheRequest.CompressImage = !TheRequest.CompressImage;
  FitTarget(targetText);
}

void JobController::SelectCompressionType(CompressionKind kind, const std::wstring& targetText) {
  TheRequest.CompressionType = kind;
  FitTarget(targetText);
}

void JobController::SelectCompressionLevel(int level) { TheRequest.CompressionLevel = level; }

void JobController::ToggleVerify() {
  bool& verify = TargetKindChosen == EndpointKind::Disk ? TheRequest.VerifyDiskTargets : TheRequest.VerifyImageTargets;
  verify = !verify;
  StoreCheckSettings(Settings, CheckSettingsOf(TheRequest));
}

void JobController::ToggleSha256() {
  TheRequest.ComputeSha256 = !TheRequest.ComputeSha256;
  StoreCheckSettings(Settings, CheckSettingsOf(TheRequest));
}

void JobController::CancelConfirmed() {
  if (!Running()) return;
  TheJob->Run.StopAsked = true;
  TheJob->Run.StopRequested = true;
  TheJob->Run.CloseRequested = true;
}

void JobController::RequestStop() {
  if (!Running()) return;
  TheJob->Run.StopAsked = true;
  TheJob->Run.StopRequested = true;
}

}  // namespace velbrook
