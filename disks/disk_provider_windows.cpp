// Windows: the system's query service lists the disks (class Win32_DiskDrive), through COM.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "disks/disk_provider.h"
#include "engine/base/text_encoding.h"

namespace Wmi {
namespace {

// A failed step of the query: thrown inside this file only, and turned into the listing's
// failure at its edge.
struct WmiException {
  std::string Message;  // names the failing step and the reason
  HRESULT Code = S_OK;
};

// Holds one reference to a COM object and releases it when it goes out of scope.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }

  Interface* operator->() const { return Pointer; }
  [[nodiscard]] Interface* Get() const { return Pointer; }
  // For a call that hands out a new reference.
  [[nodiscard]] Interface** Out() {
    Reset();
    return &Pointer;
  }
  [[nodiscard]] void** OutVoid() { return reinterpret_cast<void**>(Out()); }

 private:
  void Reset() {
    if (Pointer != nullptr) Pointer->Release();
    Pointer = nullptr;
  }
  Interface* Pointer = nullptr;
};

// A BSTR we allocated or were handed, freed when it goes out of scope.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text) : Value(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(Value); }

  [[nodiscard]] BSTR Get() const { return Value; }
  [[nodiscard]] BSTR* Out() {
    ::SysFreeString(Value);
    Value = nullptr;
    return &Value;
  }

 private:
  BSTR Value = nullptr;
};

// The query service's names for the codes a user is most likely to meet.
const char* WbemName(HRESULT code) {
  switch (static_cast<std::uint32_t>(code)) {
    case WBEM_E_FAILED: return "WBEM_E_FAILED";
    case WBEM_E_NOT_FOUND: return "WBEM_E_NOT_FOUND";
    case WBEM_E_ACCESS_DENIED: return "WBEM_E_ACCESS_DENIED";
    case WBEM_E_PROVIDER_FAILURE: return "WBEM_E_PROVIDER_FAILURE";
    case WBEM_E_TYPE_MISMATCH: return "WBEM_E_TYPE_MISMATCH";
    case WBEM_E_OUT_OF_MEMORY: return "WBEM_E_OUT_OF_MEMORY";
    case WBEM_E_INVALID_PARAMETER: return "WBEM_E_INVALID_PARAMETER";
    case WBEM_E_NOT_AVAILABLE: return "WBEM_E_NOT_AVAILABLE";
    case WBEM_E_CRITICAL_ERROR: return "WBEM_E_CRITICAL_ERROR";
    case WBEM_E_NOT_SUPPORTED: return "WBEM_E_NOT_SUPPORTED";
    case WBEM_E_INVALID_NAMESPACE: return "WBEM_E_INVALID_NAMESPACE";
    case WBEM_E_INVALID_CLASS: return "WBEM_E_INVALID_CLASS";
    case WBEM_E_INVALID_QUERY: return "WBEM_E_INVALID_QUERY";
    case WBEM_E_INVALID_QUERY_TYPE: return "WBEM_E_INVALID_QUERY_TYPE";
    case WBEM_E_SHUTTING_DOWN: return "WBEM_E_SHUTTING_DOWN";
    case WBEM_E_QUOTA_VIOLATION: return "WBEM_E_QUOTA_VIOLATION";
    default: return nullptr;
  }
}

std::wstring MessageText(DWORD source, HMODULE module, HRESULT code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(source | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                                        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text;
}

// The system's text for `code`. The query service's own codes are described by its library,
// not by the system's message table.
std::string SystemText(HRESULT code) {
  std::wstring text = MessageText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty() && HRESULT_FACILITY(code) == FACILITY_ITF) {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const std::wstring library = std::wstring(folder, length) + L"\\wbem\\wmiutils.dll";
      if (HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        text = MessageText(FORMAT_MESSAGE_FROM_HMODULE, module, code);
        ::FreeLibrary(module);
      }
    }
  }
  return velbrook::Utf8FromWide(text);
}

// "WBEM_E_INVALID_CLASS (0x80041010: Invalid class)" for the query service's known codes,
// "0x80070005 (Access is denied.)" for any other.
std::string DescribeCode(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  const std::string text = SystemText(code);
  if (const char* name = WbemName(code)) return std::string(name) + " (" + hex + (text.empty() ? "" : ": " + text) + ")";
  return text.empty() ? std::string(hex) : std::string(hex) + " (" + text + ")";
}

void Check(const char* step, HRESULT code) {
  if (FAILED(code)) throw WmiException{std::string(step) + ": " + DescribeCode(code), code};
}

// COM for this thread for the time of one query. A thread that already uses COM in the other
// threading model keeps it (RPC_E_CHANGED_MODE): the query works in either, and only a
// successful initialization, S_FALSE included, is ours to undo.
class ComApartment {
 public:
  ComApartment() {
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (result != RPC_E_CHANGED_MODE) Check("Error initializing COM", result);
    Initialized = SUCCEEDED(result);
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (Initialized) ::CoUninitialize();
  }

 private:
  bool Initialized = false;
};

// The text of a property; nothing when the object lacks it or holds no text there (VT_NULL).
std::optional<std::wstring> TextOf(const VARIANT& value) {
  if (V_VT(&value) != VT_BSTR || V_BSTR(&value) == nullptr) return std::nullopt;
  const std::wstring text(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)));
  return text.substr(0, text.find(L'\0'));
}

// A whole number of a property. The query service delivers 64-bit numbers as decimal texts
// and 32-bit ones as numbers; nothing for VT_NULL (a drive without media has no size).
std::optional<std::uint64_t> NumberOf(const VARIANT& value) {
  switch (V_VT(&value)) {
    case VT_I4:
    case VT_INT:
      if (V_I4(&value) < 0) return std::nullopt;
      return static_cast<std::uint64_t>(V_I4(&value));
    case VT_UI4:
    case VT_UINT: return V_UI4(&value);
    case VT_UI8: return V_UI8(&value);
    case VT_I8:
      if (V_I8(&value) < 0) return std::nullopt;
      return static_cast<std::uint64_t>(V_I8(&value));
    default: break;
  }
  const std::optional<std::wstring> text = TextOf(value);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (wchar_t c : *text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - L'0');
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

class Property {
 public:
  Property(IWbemClassObject& object, const wchar_t* name) {
    ::VariantInit(&Value);
    Check("Error reading the properties", object.Get(name, 0, &Value, nullptr, nullptr));
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  ~Property() { ::VariantClear(&Value); }

  [[nodiscard]] const VARIANT& Get() const { return Value; }

 private:
  VARIANT Value;
};

// The system's texts for a drive whose medium can be taken out, such as a stick or a card.
constexpr std::wstring_view RemovableMedia = L"Removable Media";

velbrook::DiskInfo DiskOf(IWbemClassObject& object) {
  velbrook::DiskInfo disk;
  // An object without its number is still listed, as disk 0.
  const std::optional<std::uint64_t> index = NumberOf(Property(object, L"Index").Get());
  disk.Number = index && *index <= UINT32_MAX ? static_cast<std::uint32_t>(*index) : 0;
  disk.Node = TextOf(Property(object, L"DeviceID").Get()).value_or(std::wstring());
  disk.Model = TextOf(Property(object, L"Model").Get()).value_or(std::wstring());
  disk.Size = NumberOf(Property(object, L"Size").Get()).value_or(0);
  disk.Removable = TextOf(Property(object, L"MediaType").Get()) == std::wstring(RemovableMedia);
  return disk;
}

// With WBEM_FLAG_RETURN_IMMEDIATELY the query runs while we read: a failure of the query is
// reported here, by the first Next, rather than by ExecQuery.
std::vector<velbrook::DiskInfo> ReadDisks(IEnumWbemClassObject& results) {
  std::vector<velbrook::DiskInfo> disks;
  for (;;) {
    ComPtr<IWbemClassObject> object;
    ULONG count = 0;
    Check("Error executing query", results.Next(WBEM_INFINITE, 1, object.Out(), &count));
    if (count == 0) break;
    disks.push_back(DiskOf(*object.Get()));
  }
  return disks;
}

// Every object of the class Win32_DiskDrive. Throws WmiException.
std::vector<velbrook::DiskInfo> QueryObjects() {
  // Declared first, so that every COM object below is released before COM is left.
  const ComApartment apartment;
  // The process's security may already be set, by an earlier query or by the window's toolkit.
  const HRESULT security = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (security != RPC_E_TOO_LATE) Check("Error initializing security", security);

  ComPtr<IWbemLocator> locator;
  Check("Error creating the query service's locator",
        ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.OutVoid()));
  ComPtr<IWbemServices> services;
  Check("Error connecting to ROOT\\CIMV2", locator->ConnectServer(Bstr(L"ROOT\\CIMV2").Get(), nullptr, nullptr, nullptr,
                                                                  0, nullptr, nullptr, services.Out()));
  Check("Error setting the security of the connection",
        ::CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));

  ComPtr<IEnumWbemClassObject> results;
  Check("Error executing query",
        services->ExecQuery(Bstr(L"WQL").Get(), Bstr(L"Select * From Win32_DiskDrive").Get(),
                            WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, results.Out()));
  return ReadDisks(*results.Get());
}

}  // namespace
}  // namespace Wmi

namespace velbrook {

DiskListing ListDisks(const DiskUseSources& /*sources*/) {
  DiskListing listing;
  try {
    listing.Disks = Wmi::QueryObjects();
  } catch (const Wmi::WmiException& failure) {
    // The message already ends in the reason; the code is the query service's HRESULT.
    listing.Failed =
        Failure(WideFromUtf8(failure.Message), SystemError::FromWin32(static_cast<std::uint32_t>(failure.Code)));
  }
  return listing;
}

}  // namespace velbrook
