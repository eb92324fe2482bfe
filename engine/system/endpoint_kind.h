#pragma once
// How a job reaches one of its two ends.

#include <cstdint>

namespace velbrook {

enum class EndpointKind : std::int32_t {
  Stream = 0,  // an image file, reached through a stream chain
  Disk = 1,    // a whole disk, reached at byte offsets through a handle
};

}  // namespace velbrook
