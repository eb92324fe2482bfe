#include "list_disks.h"

#include <cstdio>

#include "disk_list.h"
#include "text_encoding.h"
#include "wmi_exception.h"

namespace velbrook {

int ListDisksToConsole() {
  try {
    for (const DiskRow& row : LoadDiskRows()) {
      // A tab or line break inside a model would break the columns.
      std::wstring model = row.Description;
      for (wchar_t& c : model) {
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
      }
      const std::string line =
          Utf8FromWide(row.DevicePath + L"\t" + model + L"\t" + row.SizeText + L"\t" + row.DeviceNode) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
  } catch (const Wmi::WmiException& e) {
    std::fprintf(stderr, "Error: %s\n", e.Message.c_str());
    return 1;
  }
}

}  // namespace velbrook
