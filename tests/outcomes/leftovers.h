#pragma once
// What a job may leave behind on the machine: processes, loop devices, mounts.

#include <filesystem>
#include <string>
#include <vector>

namespace velbrook::outcomes {

// Makes this program the reaper of its descendants, so that a process the program under test
// left running becomes its child, where it can be found.
void AdoptOrphans();

// Children of this program still running (after reaping those that ended), loop devices
// backed by a file under `root`, and mounts under `root`, one line each.
[[nodiscard]] std::vector<std::string> Leftovers(const std::filesystem::path& root);

// Ends what Leftovers found, so that one job's leftovers do not count against the next.
void ClearLeftovers(const std::filesystem::path& root);

}  // namespace velbrook::outcomes
