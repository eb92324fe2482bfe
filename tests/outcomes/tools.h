#pragma once
// The standard tools, run as a user would run them on the files the program leaves.

#include <filesystem>
#include <optional>
#include <string>

#include "support/file_helpers.h"

namespace velbrook::outcomes {

// The text in single quotes for a POSIX shell.
[[nodiscard]] std::string ShellQuoted(const std::string& text);

// Runs a shell command line with its output discarded; its exit status, or -1.
[[nodiscard]] int RunQuietly(const std::string& commandLine);

// Compresses `in` into `out` with the codec's standard tool ("gz", "bz2", "zst", "xz"; "zz"
// through python3's zlib).
[[nodiscard]] bool CompressWithTool(const std::string& codec, const std::filesystem::path& in,
                                    const std::filesystem::path& out);

// The codec a file's first bytes show ("gz", "bz2", "xz", "zst", "zz"), or "" for raw bytes.
[[nodiscard]] std::string CodecOfContent(const std::filesystem::path& file);

// What the standard tool decodes the file into (raw files as they are); nothing when the
// tool rejects it.
[[nodiscard]] std::optional<test::Bytes> DecodeWithTool(const std::filesystem::path& file);

// Whether the standard tool finds the compressed file whole (`xz -t` and the like).
[[nodiscard]] bool ToolFindsWhole(const std::filesystem::path& file);

// Lower-case hex SHA-256 of the bytes.
[[nodiscard]] std::string Sha256Hex(const test::Bytes& bytes);

}  // namespace velbrook::outcomes
