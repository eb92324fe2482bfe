#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velbrook::test {

using Bytes = std::vector<std::uint8_t>;

// The bytes as the char pointers that codec and stream interfaces take.
inline char* asChars(Bytes& bytes) { return reinterpret_cast<char*>(bytes.data()); }
inline const char* asChars(const Bytes& bytes) { return reinterpret_cast<const char*>(bytes.data()); }

// Deterministic pseudo-random bytes. The byte at absolute position P depends
// only on (seed, P), so patternBytes(seed, n, offset) is the slice
// [offset, offset + n) of one endless stream: tests can compute what any range
// of an image should hold. Within one stream every aligned 8-byte word is
// distinct, so no two 512-byte sectors are equal and a sector read from the
// wrong place never matches.
Bytes patternBytes(std::uint64_t seed, std::size_t size, std::uint64_t offset = 0);

// What a disk holds: 64 KiB stretches that are in turn zeros, English-like text and
// patternBytes, so that every compressor meets runs, repeats and incompressible data, and
// each 1 MiB block of a compressed image differs in size from the next.
Bytes mixedBytes(std::uint64_t seed, std::size_t size);

// Creates or truncates the file and writes exactly these bytes.
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Reads a regular file or a block device up to its end.
Bytes readFile(const std::filesystem::path& path);

// Reads exactly `length` bytes at `offset` (buffered I/O). Throws
// std::system_error carrying errno if a read fails, std::runtime_error if the
// file ends first.
Bytes readRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t length);

// Whether this process still holds the file or device at `path` open: an endpoint that was
// closed must have let go of it.
bool openInThisProcess(const std::filesystem::path& path);

// Size in bytes of a block device, as BLKGETSIZE64 reports it.
std::uint64_t blockDeviceSize(const std::filesystem::path& device);

// Logical sector size of a block device, as BLKSSZGET reports it.
unsigned blockDeviceSectorSize(const std::filesystem::path& device);

}  // namespace velbrook::test
