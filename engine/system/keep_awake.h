#pragma once
// Keeps the computer from sleeping while a job runs. Where the system offers no way to ask
// (no login manager on a server or in a container), it does nothing: a job never depends on it.

namespace velbrook {

class KeepAwake {
 public:
  KeepAwake() = default;
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  ~KeepAwake() { Release(); }

  // Takes the request at the start of a job; a second call keeps the first request.
  void Acquire();
  // Withdraws it at the end of a job.
  void Release();

  [[nodiscard]] bool Held() const { return Token >= 0; }

 private:
  int Token = -1;  // the platform's handle for the request
};

}  // namespace velbrook
