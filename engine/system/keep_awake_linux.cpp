// The login manager's inhibitor lock: held as long as the file descriptor it hands out is open.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fcntl.h>

#include "engine/system/keep_awake.h"

namespace velbrook {

void KeepAwake::Acquire() {
  if (Held()) return;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                                   "sleep:idle", "Velbrook", "Copying a disk", "block");
  int fd = -1;
  if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) {
    // The reply owns its descriptor; keep a copy of our own.
    Token = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
}

void KeepAwake::Release() {
  if (!Held()) return;
  ::close(Token);
  Token = -1;
}

}  // namespace velbrook
