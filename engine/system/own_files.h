#pragma once
// Files the program creates are its own.
//
// The program often runs as root, and writes beside names in folders that other users can
// write to (a shared folder, /tmp). A name there may already be a link that someone planted
// towards a file of root's: opening it by name would write into that file. So every file the
// program makes is created, never opened: the creation fails when anything, a link included,
// already has the name, and the program then takes a fresh name beside it. A file whose name
// must be kept (a checksum file) is written under a fresh name and renamed over it, which
// replaces a link there instead of following it.
//
// One small implementation per operating system (own_files_linux.cpp).

#include <string>
#include <string_view>

#include "engine/base/system_error.h"

namespace velbrook {

// A file this program created: a descriptor open for writing (-1 when it could not be made)
// and its name.
struct NewFile {
  int Fd = -1;
  std::wstring Path;
  SystemError Error;  // EEXIST: the name was taken

  [[nodiscard]] bool Ok() const { return Fd >= 0; }
};

// A descriptor opened for writing (-1 when it could not be), or the system's reason.
struct WriteDescriptor {
  int Fd = -1;
  SystemError Error;

  [[nodiscard]] bool Ok() const { return Fd >= 0; }
};

// Creates the file `path`; fails with EEXIST when anything is there, a link included.
[[nodiscard]] NewFile CreateNewFile(const std::wstring& path);

// Creates a file named `stem` followed by "-" and six random letters or digits (as mkstemp
// does), trying other names while they are taken.
[[nodiscard]] NewFile CreateFreshFile(const std::wstring& stem);

// Creates `path`, or a fresh name beside it (CreateFreshFile) when that name is taken: what is
// at `path` stays as it is.
[[nodiscard]] NewFile CreateOwnFile(const std::wstring& path);

// Opens `path` for writing in place, as named: a pipe or a device such as /dev/null (whose
// name the start checked), or a file that is cut to length 0 or created.
[[nodiscard]] WriteDescriptor OpenInPlaceForWriting(const std::wstring& path);

// Makes the file `fd` reaches as long as its current position, when that lies past its end (a
// hole was skipped at its end): as a byte written there would have.
[[nodiscard]] SystemError ExtendToPosition(int fd);

void CloseDescriptor(int fd);

// The steps of ReplaceFileContent, one per system call: every byte written, the file on the
// disk and closed (the descriptor is closed whatever the outcome), and a name given over
// whatever has it.
[[nodiscard]] SystemError WriteAll(int fd, std::string_view bytes);
[[nodiscard]] SystemError SyncAndClose(int fd);
[[nodiscard]] SystemError RenameOver(const std::wstring& from, const std::wstring& to);
void RemoveName(const std::wstring& path);

// Makes `content` the whole content of the file `path`, through a fresh file beside it that
// replaces whatever has the name: a link there is replaced, never followed.
[[nodiscard]] SystemError ReplaceFileContent(const std::wstring& path, std::string_view content);

}  // namespace velbrook
