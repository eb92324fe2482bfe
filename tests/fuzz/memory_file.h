#pragma once
// A file in memory that the code under test opens by name, as it opens any file: the fuzz
// input is written into it and read back through /proc/self/fd/N, without touching the disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velbrook::fuzz {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : Fd(memfd_create(name, MFD_CLOEXEC)) {
    if (Fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    Path = "/proc/self/fd/" + std::to_string(Fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(Fd); }

  // Replaces the content with `size` bytes of `data`.
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(Fd, 0) != 0) {
      std::perror("ftruncate");
      std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(Fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) {
        std::perror("pwrite");
        std::abort();
      }
      done += static_cast<std::size_t>(n);
    }
  }

  [[nodiscard]] const std::string& Name() const { return Path; }

 private:
  int Fd;
  std::string Path;
};

// Stops the run with a message when a property that must hold does not: libFuzzer saves the
// input that did it.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace velbrook::fuzz
