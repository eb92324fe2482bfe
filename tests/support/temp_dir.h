#pragma once

#include <filesystem>
#include <string_view>

namespace velbrook::test {

// A fresh, uniquely named directory under the system temporary directory
// (TMPDIR is honoured). It and everything in it are removed on destruction.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "velbrook-test");
    ~TempDir();

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path with symbolic links resolved, so it compares equal to
    // what the kernel reports (for example as a mount point).
    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace velbrook::test
