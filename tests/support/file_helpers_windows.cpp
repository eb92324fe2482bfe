// Files through the standard streams and disks through DeviceIoControl, for the unit tests that
// the Windows cross build runs under Wine.
#include "support/file_helpers.h"

#include <windows.h>
#include <winioctl.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velbrook::test {
namespace {

// GetLastError codes are Windows codes, which system_category translates, unlike the errno values
// of generic_category.
[[noreturn]] void throwLastError(const std::string& what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// An open handle to a disk, closed on destruction.
class DiskHandle {
public:
    explicit DiskHandle(const std::filesystem::path& device)
        : handle_(::CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr)) {
        // A constructor that throws leaves no object to destroy, so the destructor never passes an
        // invalid handle to CloseHandle.
        if (handle_ == INVALID_HANDLE_VALUE) throwLastError("open " + device.string());
    }
    ~DiskHandle() { ::CloseHandle(handle_); }
    // A copy would close the same handle a second time.
    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;

    // Answer must be the plain structure that the control code fills, since its size is passed as
    // the output buffer's length. The name only serves the error text.
    template <typename Answer>
    Answer ask(DWORD code, const std::filesystem::path& device, const char* name) const {
        Answer answer{};
        DWORD returned = 0;
        if (!::DeviceIoControl(handle_, code, nullptr, 0, &answer, sizeof answer, &returned, nullptr)) {
            throwLastError(std::string(name) + " " + device.string());
        }
        return answer;
    }

private:
    HANDLE handle_;
};

}  // namespace

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Without binary mode each 0x0A byte would be written as 0x0D 0x0A.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Stream failures stick, so this one test after close covers the open, the write and the final
    // flush.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    Bytes out;
    // The stream buffer iterator hands over every byte, white space included, and equals the
    // default-constructed one at the end of the file.
    for (std::istreambuf_iterator<char> at(file), end; at != end; ++at) {
        out.push_back(static_cast<std::uint8_t>(*at));
    }
    return out;
}

Bytes readRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t length) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    Bytes out(length);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    // A read past the end sets failbit but still counts what arrived. With 120 bytes in the file,
    // 50 bytes at offset 100 give 20, and the message says it ends at 120, before 150.
    const auto got = static_cast<std::uint64_t>(file.gcount());
    if (got < length) {
        throw std::runtime_error(path.string() + " ends at " + std::to_string(offset + got) + ", before " +
                                 std::to_string(offset + length));
    }
    return out;
}

std::uint64_t blockDeviceSize(const std::filesystem::path& device) {
    const DiskHandle disk(device);
    return static_cast<std::uint64_t>(
        disk.ask<GET_LENGTH_INFORMATION>(IOCTL_DISK_GET_LENGTH_INFO, device, "IOCTL_DISK_GET_LENGTH_INFO")
            .Length.QuadPart);
}

unsigned blockDeviceSectorSize(const std::filesystem::path& device) {
    const DiskHandle disk(device);
    return static_cast<unsigned>(
        disk.ask<DISK_GEOMETRY>(IOCTL_DISK_GET_DRIVE_GEOMETRY, device, "IOCTL_DISK_GET_DRIVE_GEOMETRY")
            .BytesPerSector);
}

// A file this process holds open cannot be opened without sharing.
bool openInThisProcess(const std::filesystem::path& path) {
    // Share mode 0 demands exclusive use, so the open is refused while a handle with read or write
    // access exists. If it succeeds, the probe is closed at once so that it does not hold the file
    // itself.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return false;
    }
    // Other failures, such as a missing file, count as not open.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace velbrook::test
