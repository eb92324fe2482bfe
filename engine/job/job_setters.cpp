// Source, target and compression choices: the only ways the endpoint fields change.
#include "engine/system/image_target.h"
#include "engine/job/job_controller.h"
#include "engine/job/job_settings.h"
#include "engine/system/raw_disk.h"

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

JobController::JobController(JobWindow& window, SettingsStore& settings) : Window(window), Settings(settings) {}

JobController::~JobController() {
  if (TheJob.WorkerThread) {
    RequestStop();
    TheJob.WorkerThread->join();
    TheJob.WorkerThread.reset();
  }
}

void JobController::LoadSettings() {
  TakeCompressionSettings(TheJob, LoadCompressionSettings(Settings));
  TakeCheckSettings(TheJob, LoadCheckSettings(Settings));
}

void JobController::SetSourcePath(const std::wstring& path, const std::wstring& label) {
  Window.SetSourceText(path);
  TheJob.SourcePath = path;
  TheJob.SourceLabel = label;
  if (NamesDisk(ThePaths, path)) {
    // A disk's compression fields keep what they held: they mean nothing for a disk.
    TheJob.SourceKind = EndpointKind::Disk;
  } else {
    TheJob.SourceKind = EndpointKind::Stream;
    TheJob.SourceCompression = ThePaths.CompressionOfImagePath(path);
    TheJob.SourceCompressed = TheJob.SourceCompression != CompressionKind::None;
  }
  Window.UpdateControls();
}

void JobController::SetTargetPath(const std::wstring& path) {
  Window.SetTargetText(path);
  TheJob.TargetPath = path;
  if (NamesDisk(ThePaths, path)) {
    TheJob.TargetKind = EndpointKind::Disk;
  } else {
    TheJob.TargetKind = EndpointKind::Stream;
    FitTargetExtension();
    const CompressionKind kind = ThePaths.CompressionOfImagePath(TheJob.TargetPath);
    if (kind != CompressionKind::None) {
      TheJob.CompressImage = true;
      TheJob.CompressionType = kind;
    } else {
      TheJob.CompressImage = false;
    }
  }
  Window.UpdateControls();
}

void JobController::FitTargetExtension() {
  // A pipe or a device takes the bytes under its own name; another name would be a new file.
  if (NamesSpecialFile(Window.TargetText())) {
    TheJob.TargetPath = Window.TargetText();
    return;
  }
  const std::wstring fitted = ThePaths.FitImageName(Window.TargetText(), TheJob.CompressImage, TheJob.CompressionType);
  Window.SetTargetText(fitted);
  TheJob.TargetPath = fitted;
}

void JobController::ToggleCompression() {
  TheJob.CompressImage = !TheJob.CompressImage;
  FitTargetExtension();
  Window.UpdateControls();
}

void JobController::SelectCompressionType(CompressionKind kind) {
  TheJob.CompressionType = kind;
  FitTargetExtension();
  Window.UpdateControls();
}

void JobController::SelectCompressionLevel(int level) {
  TheJob.CompressionLevel = level;
  Window.UpdateControls();
}

void JobController::ToggleVerify() {
  bool& verify = TheJob.TargetKind == EndpointKind::Disk ? TheJob.VerifyDiskTargets : TheJob.VerifyImageTargets;
  verify = !verify;
  StoreCheckSettings(Settings, CheckSettingsOf(TheJob));
  Window.UpdateControls();
}

void JobController::ToggleSha256() {
  TheJob.ComputeSha256 = !TheJob.ComputeSha256;
  StoreCheckSettings(Settings, CheckSettingsOf(TheJob));
  Window.UpdateControls();
}

void JobController::CancelConfirmed() {
  if (!Running()) return;
  TheJob.StopAsked = true;
  TheJob.StopRequested = true;
  TheJob.CloseRequested = true;
}

void JobController::RequestStop() {
  if (!Running()) return;
  TheJob.StopAsked = true;
  TheJob.StopRequested = true;
}

}  // namespace velbrook
