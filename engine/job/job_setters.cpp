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
  Window.SetSourceText(path);
  TheRequest.SourcePath = path;
  TheRequest.SourceLabel = label;
  SourceKindChosen = NamesDisk(ThePaths, path) ? EndpointKind::Disk : EndpointKind::Stream;
  Window.UpdateControls();
}

void JobController::SetTargetPath(const std::wstring& path) {
  Window.SetTargetText(path);
  TheRequest.TargetPath = path;
  if (NamesDisk(ThePaths, path)) {
    TargetKindChosen = EndpointKind::Disk;
  } else {
    TargetKindChosen = EndpointKind::Stream;
    FitTargetExtension();
    const CompressionKind kind = ThePaths.CompressionOfImagePath(TheRequest.TargetPath);
    if (kind != CompressionKind::None) {
      TheRequest.CompressImage = true;
      TheRequest.CompressionType = kind;
    } else {
      TheRequest.CompressImage = false;
    }
  }
  Window.UpdateControls();
}

void JobController::FitTargetExtension() {
  // A pipe or a device takes the bytes under its own name; another name would be a new file.
  if (NamesSpecialFile(Window.TargetText())) {
    TheRequest.TargetPath = Window.TargetText();
    return;
  }
  const std::wstring fitted = ThePaths.FitImageName(Window.TargetText(), TheRequest.CompressImage, TheRequest.CompressionType);
  Window.SetTargetText(fitted);
  TheRequest.TargetPath = fitted;
}

void JobController::ToggleCompression() {
  TheRequest.CompressImage = !TheRequest.CompressImage;
  FitTargetExtension();
  Window.UpdateControls();
}

void JobController::SelectCompressionType(CompressionKind kind) {
  TheRequest.CompressionType = kind;
  FitTargetExtension();
  Window.UpdateControls();
}

void JobController::SelectCompressionLevel(int level) {
  TheRequest.CompressionLevel = level;
  Window.UpdateControls();
}

void JobController::ToggleVerify() {
  bool& verify = TargetKindChosen == EndpointKind::Disk ? TheRequest.VerifyDiskTargets : TheRequest.VerifyImageTargets;
  verify = !verify;
  StoreCheckSettings(Settings, CheckSettingsOf(TheRequest));
  Window.UpdateControls();
}

void JobController::ToggleSha256() {
  TheRequest.ComputeSha256 = !TheRequest.ComputeSha256;
  StoreCheckSettings(Settings, CheckSettingsOf(TheRequest));
  Window.UpdateControls();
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
