#include "engine/system/target_image_file.h"

#include <cerrno>

#include "engine/system/own_files.h"

namespace velbrook {

using DescriptorBuffer = __gnu_cxx::stdio_filebuf<char>;

TargetImageFile::TargetImageFile() : std::ostream(nullptr), Buffer(std::make_unique<std::filebuf>()) {
  rdbuf(Buffer.get());
}

TargetImageFile::~TargetImageFile() { close(); }

void TargetImageFile::Attach(int fd) {
  auto buffer = std::make_unique<DescriptorBuffer>(fd, std::ios::out | std::ios::binary);
  // The buffer did not take the descriptor (no memory for its C stream): it stays with us.
  if (!buffer->is_open()) {
    CloseDescriptor(fd);
    setstate(std::ios::failbit);
    return;
  }
  rdbuf(buffer.get());
  Buffer = std::move(buffer);
}

void TargetImageFile::close() {
  if (!Buffer->is_open()) return;
  errno = 0;
  int error = Buffer->pubsync() == 0 ? 0 : (errno != 0 ? errno : EIO);
  if (error == 0) {
    // Only a descriptor buffer can be open here.
    const SystemError extended = ExtendToPosition(static_cast<DescriptorBuffer&>(*Buffer).fd());
    if (extended) error = extended.Win32 ? EIO : extended.Code;
  }
  errno = 0;
  if (Buffer->close() == nullptr && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    setstate(std::ios::failbit);
    errno = error;
  }
}

}  // namespace velbrook
