#pragma once
// The one failure type of the query layer.
//
// A plain structure without a base class, thrown by value and caught by const reference, so
// that a caller cannot mistake it for an unrelated std::exception in a broad handler.

#include <cstdint>
#include <string>

namespace Wmi {

struct WmiException {
  // Names the failing step and the reason, e.g. "Data type not yet supported: VT_CY".
  std::string Message;
  // For a value that cannot be turned into text: its whole type code, flags included.
  // For a failing query step: the platform's error code (an HRESULT on Windows; on Linux,
  // where the disks come from sysfs, the errno of the failed file operation).
  std::int32_t Code = 0;
};

}  // namespace Wmi
