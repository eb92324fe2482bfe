#include "list_disks.h"

#include <iterator>

#include "console_output.h"
#include "disks/disk_list.h"

namespace velbrook {
namespace {

// A tab or line break inside a field would break the columns.
std::wstring Field(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
  }
  return text;
}

}  // namespace

int ListDisksToConsole() {
  const DiskRowListing listing = LoadDiskRows();
  if (listing.Failed) {
    (void)WriteText(OutputStream::Err, L"Error: " + listing.Failed.Text + L"\n");
    return 1;
  }
  for (const DiskRow& row : listing.Rows) {
    // Columns are only ever added at the end, so that scripts reading the first ones keep working.
    const std::wstring fields[] = {row.DevicePath,
                                   Field(row.Description),
                                   row.SizeText,
                                   row.DeviceNode,
                                   row.Removable ? L"removable" : L"fixed",
                                   row.InUse() ? Field(row.MountPoint) : L"-"};
    std::wstring line = fields[0];
    for (std::size_t i = 1; i < std::size(fields); ++i) line += L"\t" + fields[i];
    (void)WriteText(OutputStream::Out, line + L"\n");
  }
  return 0;
}

}  // namespace velbrook
