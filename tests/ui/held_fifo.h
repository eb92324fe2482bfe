#pragma once
// A named pipe to use as a job's target, whose reading end the test holds: the job can only
// write as much as the test reads, so it stays running until the test lets it go.

#include <QSocketNotifier>
#include <QString>
#include <cstdint>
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

  // Reads until at least `bytes` have been read in all, handling events meanwhile.
  [[nodiscard]] bool ReadAtLeast(std::int64_t bytes, int timeoutMs = 10000);
  // Reads until the writer has closed the pipe, without handling any events meanwhile.
  [[nodiscard]] bool ReadToEndNow(int timeoutMs = 10000);
  // From now on reads whatever arrives, while the event loop runs, until the writer closes.
  void Release();
  [[nodiscard]] std::int64_t BytesRead() const { return Total; }

 private:
  // Reads what is there; true once no writer is left.
  bool ReadAvailable();

  QString FifoPath;
  int Fd = -1;
  std::int64_t Total = 0;
  std::unique_ptr<QSocketNotifier> Notifier;
};

}  // namespace velbrook::test
