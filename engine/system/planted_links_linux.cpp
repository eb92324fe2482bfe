// Planted links on Linux: the path is walked one name at a time, as the kernel resolves it,
// and every link met on the way is judged by its owner and its folder.
#include "engine/system/planted_links.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;

// The kernel gives up after 40 links on one path; so does this walk (the open then fails).
constexpr int MostLinksFollowed = 40;

// The user who ran the program through sudo, when it runs as root that way: their own links
// are theirs to point anywhere, as the user's are without sudo.
bool RanThroughSudoBy(uid_t user) {
  if (::geteuid() != 0) return false;
  const char* text = std::getenv("SUDO_UID");
  if (text == nullptr) return false;
  const std::string_view digits(text);
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() && value == user;
}

bool TrustedUser(uid_t user) { return user == ::geteuid() || user == 0 || RanThroughSudoBy(user); }

// Whether a user other than this one (or root) may add or replace names in `folder`.
bool OthersMayWriteIn(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !TrustedUser(st.st_uid);
}

std::wstring UserName(uid_t user) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return WideFromUtf8(found->pw_name);
  }
  return L"user " + std::to_wstring(user);
}

std::string ReadLink(const std::string& link) {
  std::vector<char> target(4096);
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < target.size()) return std::string(target.data(), static_cast<std::size_t>(length));
    target.resize(target.size() * 2);
  }
}

void PutInFront(std::deque<std::string>& names, const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
  names.insert(names.begin(), parts.begin(), parts.end());
}

}  // namespace

PlantedLink FindPlantedLink(const std::wstring& path) {
  std::error_code ec;
  const fs::path start = fs::absolute(fs::path(Utf8FromWide(path)), ec);
  if (ec) return {};
  std::deque<std::string> names;
  PutInFront(names, start);
  fs::path folder = "/";  // resolved so far: a real folder, no link in it
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      folder = folder.parent_path();
      continue;
    }
    const fs::path here = folder / name;
    struct stat st {};
    // A name that does not exist (or cannot be looked at) leads to no link.
    if (::lstat(here.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) {
      folder = here;
      continue;
    }
    if (!TrustedUser(st.st_uid) && OthersMayWriteIn(folder.string())) return {WideFromUtf8(here.string()), UserName(st.st_uid)};
    if (++links > MostLinksFollowed) return {};
    const fs::path target = ReadLink(here.string());
    if (target.is_absolute()) folder = "/";
    PutInFront(names, target);
  }
  return {};
}

}  // namespace velbrook
