#include "default_image_name.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "engine/system/raw_disk.h"
#include "engine/base/text_encoding.h"

namespace velbrook::ui {
namespace {

// The label as part of one file name: a '/' would make the name a path into folders (a loop
// device is described by its backing file's path), and a NUL would end it.
std::wstring FileNamePart(std::wstring label) {
  for (wchar_t& c : label) {
    if (c == L'/' || c == L'\0') c = L'_';
  }
  return label;
}

std::wstring NameFromDisk(const JobRequest& job) {
  // Not opened: for a user without root that would ask for a password only to propose a name.
  const DiskSizeResult size = DiskSizeWithoutOpening(job.SourcePath);
  if (size.Error != 0) return {};
  return (boost::wformat(L"%s-%lld") % FileNamePart(job.SourceLabel) % size.Size).str();
}

std::wstring NameFromImage(const JobRequest& job, const ImagePaths& paths) {
  const boost::filesystem::path source(Utf8FromWide(job.SourcePath));
  boost::system::error_code error;
  // Any reason the status cannot be read (missing, no permission) simply gives no proposal.
  if (!boost::filesystem::is_regular_file(boost::filesystem::status(source, error)) || error) return {};
  const std::wstring fileName = WideFromUtf8(source.filename().string());
  const std::wstring stem = paths.StripImageExtension(fileName);
  return stem == fileName ? std::wstring() : stem;
}

}  // namespace

std::wstring DefaultImageName(const JobRequest& job, EndpointKind sourceKind, const ImagePaths& paths) {
  return sourceKind == EndpointKind::Disk ? NameFromDisk(job) : NameFromImage(job, paths);
}

}  // namespace velbrook::ui
