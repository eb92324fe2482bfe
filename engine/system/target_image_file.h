#pragma once
// The file a job writes its image into: a stream on the descriptor the program created for it
// (own_files.h). The stream is never opened by name, so the bytes go into the very file whose
// creation was checked, whatever is renamed or linked beside it meanwhile.

#include <ext/stdio_filebuf.h>

#include <fstream>
#include <memory>
#include <ostream>

namespace velbrook {

class TargetImageFile : public std::ostream {
 public:
  TargetImageFile();
  ~TargetImageFile() override;
  TargetImageFile(const TargetImageFile&) = delete;
  TargetImageFile& operator=(const TargetImageFile&) = delete;

  // Writes into `fd` from now on, and closes it with the stream. Precondition: closed.
  void Attach(int fd);
  [[nodiscard]] bool is_open() const { return Buffer->is_open(); }
  // Writes out what is buffered, makes a file that ends in a skipped hole as long as its
  // position (as a byte written there would), and closes it; failbit, and errno set, when any
  // of that failed.
  void close();

 private:
  // A closed std::filebuf until a descriptor is attached: a stream always has a buffer to
  // refuse writes with, as a closed std::ofstream does.
  std::unique_ptr<std::filebuf> Buffer;
};

}  // namespace velbrook
