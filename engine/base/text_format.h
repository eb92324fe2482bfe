#pragma once
// Texts that the log, the report and the progress display share.

#include <cstdint>
#include <string>

namespace velbrook {

// A byte count as a short size text in units of 1024: "532 bytes", "1.30 KB", "22.9 KB",
// "2.28 MB", "2.23 GB". Three significant digits, truncated, never rounded up.
[[nodiscard]] std::wstring FormatByteSize(std::int64_t bytes);

// Seconds since 1970 as local time, "2024/03/07 14:05:09".
[[nodiscard]] std::wstring FormatLocalTime(std::int64_t seconds);

// A duration in whole seconds as "H:MM:SSs"; hours do not wrap at 24.
[[nodiscard]] std::wstring FormatDuration(std::int64_t seconds);

}  // namespace velbrook
