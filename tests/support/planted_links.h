#pragma once
// Links planted by another user: `nobody` makes them, so they belong to that user, as a link
// left by someone sharing a folder with root would.

#include <filesystem>

namespace velbrook::test {

// Whether links can be planted here: the tests run as root and setpriv is installed.
[[nodiscard]] bool CanPlantLinks();

// Makes the link `link` -> `target` as the user nobody (`link`'s folder must let nobody write).
// Throws when the link could not be made.
void PlantLinkAsNobody(const std::filesystem::path& target, const std::filesystem::path& link);

// The folder `path`, made if needed, writable by every user without the sticky bit, as a
// group's shared folder or a network share is (the kernel's own protection never covers it);
// the folder above it is opened for passing through.
void MakeSharedFolder(const std::filesystem::path& path);

}  // namespace velbrook::test
