#pragma once
// A named pipe to use as a job's target, whose reading end the test holds: the job can only
// write as much as the test reads, so it stays running until the test lets it go.

#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

namespace velbrook::test {

class HeldFifo {
 public:
  // Creates the pipe at `path` and opens its reading end, so that opening it for writing
  // does not wait.
  explicit HeldFifo(const QString& path);
  ~HeldFifo();
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  [[nodiscard]] bool Valid() const { return Fd >= 0; }
  [[nodiscard]] const QString& Path() const { return FifoPath; }

  // Reads, handling events meanwhile, until exactly `total` bytes have been read in all, and
  // no further: the job stays held, having written at most `total` plus what the pipe holds.
  // (Reading on while bytes keep arriving would let a writer that keeps up run to its end.)
  [[nodiscard]] bool ReadUntil(std::int64_t total, int timeoutMs = 10000);
  // Reads until the writer has closed the pipe, without handling any events meanwhile.
  [[nodiscard]] bool ReadToEndNow(int timeoutMs = 10000);
  // From now on reads whatever arrives, while the event loop runs, until the writer closes.
  void Release();
  [[nodiscard]] std::int64_t BytesRead() const { return Total; }
  // How many bytes the pipe itself holds: how far a writer may be ahead of the reader.
  [[nodiscard]] std::int64_t Capacity() const;

 private:
  // Reads what is there, but not past a total of `limit`; true once no writer is left.
  bool ReadAvailable(std::int64_t limit = std::numeric_limits<std::int64_t>::max());

  QString FifoPath;
  int Fd = -1;
  std::int64_t Total = 0;
  std::unique_ptr<QSocketNotifier> Notifier;
};

}  // namespace velbrook::test
