// The disk service through sd-bus: org.freedesktop.UDisks2 resolves a device node to its
// block object, and the object's OpenDevice gives the descriptor, once polkit allowed it.
#include "engine/system/disk_service.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

constexpr const char* Service = "org.freedesktop.UDisks2";
// polkit may wait for the user to type a password.
constexpr std::uint64_t AnswerTimeoutUsec = 5ull * 60 * 1000000;

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// An error of the call: whether the service is simply not there, and what it said otherwise.
struct CallFailure {
  bool NoService = false;
  SystemError Error = EIO;
  std::wstring Reason;
};

CallFailure FailureOf(const sd_bus_error& error, int result) {
  CallFailure failure;
  const char* name = error.name != nullptr ? error.name : "";
  failure.NoService = std::strcmp(name, SD_BUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                      std::strcmp(name, SD_BUS_ERROR_NAME_HAS_NO_OWNER) == 0 ||
                      std::strcmp(name, SD_BUS_ERROR_NO_SERVER) == 0;
  // udisks2 names its refusal NotAuthorized, NotAuthorizedCanObtain or NotAuthorizedDismissed.
  failure.Error = std::strncmp(name, "org.freedesktop.UDisks2.Error.NotAuthorized", 43) == 0
                      ? EACCES
                      : (sd_bus_error_get_errno(&error) != 0 ? sd_bus_error_get_errno(&error) : -result);
  if (error.message != nullptr) failure.Reason = WideFromUtf8(error.message);
  return failure;
}

// The object path of the block device at `node`, or a failure.
bool ResolveBlockObject(sd_bus* bus, const std::string& node, std::string& path, CallFailure& failure) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call_method(bus, Service, "/org/freedesktop/UDisks2/Manager",
                                        "org.freedesktop.UDisks2.Manager", "ResolveDevice", &error, &reply,
                                        "a{sv}a{sv}", 1, "path", "s", node.c_str(), 0);
  const Message owned(reply);
  if (result < 0) {
    failure = FailureOf(error, result);
    sd_bus_error_free(&error);
    return false;
  }
  const char* object = nullptr;
  if (sd_bus_message_enter_container(reply, 'a', "o") < 0 || sd_bus_message_read(reply, "o", &object) <= 0) {
    failure.Error = ENOENT;
    failure.Reason = L"The disk service does not know " + WideFromUtf8(node);
    return false;
  }
  path = object;
  return true;
}

// OpenDevice on the block object; the descriptor, or -1 with `failure` filled in.
int OpenDevice(sd_bus* bus, const std::string& path, const char* mode, int flags, CallFailure& failure) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus, &call, Service, path.c_str(), "org.freedesktop.UDisks2.Block",
                                     "OpenDevice") < 0) {
    failure.Error = ENOMEM;
    return -1;
  }
  const Message ownedCall(call);
  const int appended = flags != 0 ? sd_bus_message_append(call, "sa{sv}", mode, 1, "flags", "i", flags)
                                  : sd_bus_message_append(call, "sa{sv}", mode, 0);
  if (appended < 0) {
    failure.Error = -appended;
    return -1;
  }
  // Lets polkit ask the user (a password) instead of refusing at once.
  (void)sd_bus_message_set_allow_interactive_authorization(call, 1);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(bus, call, AnswerTimeoutUsec, &error, &reply);
  const Message ownedReply(reply);
  if (result < 0) {
    failure = FailureOf(error, result);
    sd_bus_error_free(&error);
    return -1;
  }
  int fd = -1;
  if (sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) {
    failure.Error = EIO;
    failure.Reason = L"The disk service gave no descriptor";
    return -1;
  }
  // The reply owns its descriptor: ours is a copy that outlives it.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) failure.Error = errno;
  return own;
}

}  // namespace

ServiceOpenResult OpenDiskThroughService(const std::string& node, DiskRole role) {
  ServiceOpenResult result;
  sd_bus* raw = nullptr;
  if (sd_bus_open_system(&raw) < 0) return result;
  const Bus bus(raw);
  std::string path;
  CallFailure failure;
  if (ResolveBlockObject(bus.get(), node, path, failure)) {
    const bool target = role == DiskRole::Target;
    result.Fd = OpenDevice(bus.get(), path, target ? "rw" : "r", target ? O_EXCL : 0, failure);
  }
  if (result.Fd < 0 && failure.NoService) return result;
  result.Answered = true;
  if (result.Fd < 0) {
    result.Error = failure.Error.Failed() ? failure.Error : SystemError(EIO);
    result.Reason = failure.Reason;
    return result;
  }
  // Reopening the first descriptor needs the right to the node, which the user has not: the
  // direct reader comes from the service too, as a description of its own, so that direct I/O
  // set on it leaves the first one as it is. Without it the job goes on (see DiskHandle).
  CallFailure ignored;
  result.DirectFd = OpenDevice(bus.get(), path, "r", 0, ignored);
  if (result.DirectFd >= 0) {
    const int flags = ::fcntl(result.DirectFd, F_GETFL);
    if (flags < 0 || ::fcntl(result.DirectFd, F_SETFL, flags | O_DIRECT) != 0) {
      ::close(result.DirectFd);
      result.DirectFd = -1;
    }
  }
  return result;
}

}  // namespace velbrook
