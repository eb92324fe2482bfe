#pragma once
// Symbolic links the program does not follow when it names a file it writes.
//
// A link in a folder that other users can write to may have been planted by one of them, to
// turn a write by root towards a file of root's. A link is followed only when the user
// running the program (or the user who ran it through sudo) or root made it, or when it lies
// in a folder no other user can write to: the rule the kernel applies in sticky folders when
// fs.protected_symlinks is on, applied in every folder (a group's shared folder, a network
// share), whatever that setting says.
//
// One small implementation per operating system (planted_links_linux.cpp).

#include <string>

namespace velbrook {

struct PlantedLink {
  std::wstring Path;   // the link, empty when there is none
  std::wstring Owner;  // the name of the user it belongs to (or their number)

  [[nodiscard]] bool Found() const { return !Path.empty(); }
};

// The first link on the way to `path` (a link among its folders, or `path` itself, and the
// links those lead to) that is not followed by the rule above; none when every link may be.
[[nodiscard]] PlantedLink FindPlantedLink(const std::wstring& path);

}  // namespace velbrook
