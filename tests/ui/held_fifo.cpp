/*
 * Holds the reading end of a named pipe without blocking and counts the bytes taken from it.
 * ReadAvailable does all the reading; ReadUntil, ReadToEndNow and Release differ in how they wait
 * for more and when they stop.
 */
#include "held_fifo.h"

#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velbrook::test {

HeldFifo::HeldFifo(const QString& path) : FifoPath(path) {
  const QByteArray name = path.toLocal8Bit();
  if (::mkfifo(name.constData(), 0600) != 0) return;
  Fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

HeldFifo::~HeldFifo() {
  // The notifier watches Fd, so it goes before the descriptor is closed.
  Notifier.reset();
  if (Fd >= 0) ::close(Fd);
}

bool HeldFifo::ReadAvailable(std::int64_t limit) {
  char buffer[65536];
  while (Total < limit) {
    // With 65536 bytes read and a limit of 100000, the next read asks for 34464 at most.
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, limit - Total));
    const ssize_t count = ::read(Fd, buffer, wanted);
    if (count > 0) {
      Total += count;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return count == 0;  // 0: no writer (yet, or any more); EAGAIN: nothing more for now
  }
  return false;
}

bool HeldFifo::ReadUntil(std::int64_t total, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        ReadAvailable(total);
        return Total >= total;
      },
      timeoutMs);
}

std::int64_t HeldFifo::Capacity() const { return ::fcntl(Fd, F_GETPIPE_SZ); }

bool HeldFifo::ReadToEndNow(int timeoutMs) {
  pollfd readable{Fd, POLLIN, 0};
  // Waiting in poll runs no Qt events, and the timeout starts anew for each wait. A writer closing
  // its end also wakes poll, though only POLLIN is asked for.
  while (::poll(&readable, 1, timeoutMs) > 0) {
    if (ReadAvailable()) return true;
  }
  return false;
}

void HeldFifo::Release() {
  Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
    // Past the writer's end the pipe stays readable for ever: stop listening then.
    if (ReadAvailable()) Notifier->setEnabled(false);
  });
  ReadAvailable();
}

}  // namespace velbrook::test
