#pragma once
// What the entry of a zip archive holds, told by its content as for any source: a raw image,
// a compressed one (os.img.xz packed into os.zip), or something packed once more, which is not
// read. Looked at before anything is written, from the first bytes of the entry and, for a
// compressed entry, the first bytes it decodes to.

#include <string>

#include "engine/formats/image_form.h"

namespace velbrook {

struct ZipEntryForm {
  ImageForm Form = ImageForm::Raw;   // of the entry's own bytes
  ImageForm Inner = ImageForm::Raw;  // of what a compressed entry decodes to
  std::wstring Error;                // why not one byte of the entry could be read
};

// The forms of the entry `entryName` of the zip archive at `archivePath`.
[[nodiscard]] ZipEntryForm ProbeZipEntryForm(const std::wstring& archivePath, const std::wstring& entryName);

// Why an entry of these forms is not read (an archive inside the archive, or compressed data
// that holds an archive or compressed data again); empty when it is read.
[[nodiscard]] std::wstring NestedEntryRefusal(const std::wstring& entryName, const ZipEntryForm& forms);

}  // namespace velbrook
