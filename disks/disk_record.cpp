/*
 * Reads the system's disk drives into plain records: a query fills a table of property texts, and
 * each row is converted into a record of its own. Every lookup tells whether it found the
 * property, and only then is a field touched.
 */
#include "disk_record.h"

#include <string_view>

#include "auto_base_number.h"

namespace velbrook {
namespace {

// Reads into a local, so the field keeps its value whatever a failed lookup leaves in `text`.
void FillText(std::string& field, const Wmi::PropertyTable& table, std::size_t row, std::string_view name) {
  std::string text;
  if (Wmi::LookupPropertyUtf8(table, row, name, text)) field = std::move(text);
}

// Changes only A to Z, so the result does not depend on the locale.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void FillDiskRecord(DiskRecord& record, const Wmi::PropertyTable& table, std::size_t row) {
  FillText(record.DeviceID, table, row, "DeviceID");
  FillText(record.InterfaceType, table, row, "InterfaceType");
  FillText(record.MediaType, table, row, "MediaType");

  std::string text;
  if (Wmi::LookupProperty(table, row, "MediaLoaded", text)) {
    const std::string lower = LowerAscii(text);
    if (lower == "true" || lower == "1") record.MediaLoaded = true;
    if (lower == "false" || lower == "0") record.MediaLoaded = false;
  }

  FillText(record.Model, table, row, "Model");
  FillText(record.SerialNumber, table, row, "SerialNumber");
  if (Wmi::LookupProperty(table, row, "Index", text)) record.Index = ParseInt32AutoBase(text);
  if (Wmi::LookupProperty(table, row, "Size", text)) record.Size = ParseUInt64AutoBase(text);
}

void ListDisks(std::vector<DiskRecord>& records, const std::string& sysfsRoot) {
  const std::string query = "Select * From " + std::string(Wmi::DiskDriveClass);
  Wmi::PropertyTable table;
  Wmi::QueryObjects(query, table, sysfsRoot);

  // Cleared only after the query has returned, since it may throw.
  records.clear();
  for (std::size_t row = 0; row < table.size(); ++row) {
    // A new record per row keeps a missing property from showing the previous disk's value.
    DiskRecord record;
    FillDiskRecord(record, table, row);
    records.push_back(std::move(record));
  }
}

}  // namespace velbrook
