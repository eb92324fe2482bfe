/*
 * Makes a new, uniquely named directory under the system temporary folder and deletes its whole
 * tree when the owner goes. path_ is also the mark of ownership: a move takes it and leaves an
 * empty path behind, and remove() does nothing for an empty path.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace velbrook::test {

#ifdef _WIN32
// Windows has no mkdtemp: a random name, created with create_directory, which fails on a name
// already taken.
TempDir::TempDir(std::string_view prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::filesystem::canonical(candidate);
            return;
        }
        // A directory that already has this name gives false without an error, so only that case
        // draws another number.
        if (error) throw std::system_error(error, "create_directory " + candidate.string());
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "no free temporary folder name");
}
#else
TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X in this buffer, so afterwards pattern holds
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = std::filesystem::canonical(pattern);
}
#endif

TempDir::~TempDir() { remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The tree held so far goes first; without the self check this would delete the tree being
        // kept.
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TempDir::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace velbrook::test
