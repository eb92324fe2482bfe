#pragma once
// Named jobs that run on every run beside the drawn ones: the ways users have broken jobs.

#include <vector>

#include "job.h"

namespace velbrook::outcomes {

[[nodiscard]] std::vector<Job> FixedCases();

}  // namespace velbrook::outcomes
