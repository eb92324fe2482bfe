// Fresh names and whole-file replacement, on top of each system's creation (own_files_linux.cpp).
#include "engine/system/own_files.h"

#include <cerrno>
#include <random>

namespace velbrook {
namespace {

// Six letters or digits: 56 billion names, so a taken one is tried again rarely, and a name
// planted in advance is a guess.
std::wstring RandomSuffix(std::mt19937_64& generator) {
  static constexpr wchar_t Letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, std::size(Letters) - 2);
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += Letters[pick(generator)];
  return suffix;
}

}  // namespace

NewFile CreateFreshFile(const std::wstring& stem) {
  std::random_device seed;
  std::mt19937_64 generator((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  NewFile file;
  // As mkstemp: a name that is taken is given up for another, a few hundred times at most.
  for (int attempt = 0; attempt < 256; ++attempt) {
    file = CreateNewFile(stem + L"-" + RandomSuffix(generator));
    if (file.Ok() || file.Error != EEXIST) return file;
  }
  return file;
}

NewFile CreateOwnFile(const std::wstring& path) {
  NewFile file = CreateNewFile(path);
  if (file.Ok() || file.Error != EEXIST) return file;
  return CreateFreshFile(path);
}

SystemError ReplaceFileContent(const std::wstring& path, std::string_view content) {
  const NewFile file = CreateFreshFile(path);
  if (!file.Ok()) return file.Error;
  SystemError error = WriteAll(file.Fd, content);
  const SystemError closed = SyncAndClose(file.Fd);
  if (!error) error = closed;
  if (!error) error = RenameOver(file.Path, path);
  // A file that did not take its name is of no use to anyone.
  if (error) RemoveName(file.Path);
  return error;
}

}  // namespace velbrook
