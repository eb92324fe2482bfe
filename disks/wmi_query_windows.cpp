// Windows: the system's query service answers. Each value it delivers becomes the same tagged
// value the Linux provider builds, so that both go through one set of text rules.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/text_encoding.h"
#include "wmi_objects.h"
#include "wmi_query.h"

namespace Wmi {
namespace {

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

class VariantHolder {
 public:
  VariantHolder() { ::VariantInit(&Value); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { ::VariantClear(&Value); }

  [[nodiscard]] const VARIANT& Get() const { return Value; }
  [[nodiscard]] VARIANT* Out() {
    ::VariantClear(&Value);
    return &Value;
  }

 private:
  VARIANT Value;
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
  if (FAILED(code)) throw WmiException{std::string(step) + ": " + DescribeCode(code), static_cast<std::int32_t>(code)};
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

template <typename T>
T ReadAs(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

std::uint64_t SignedBits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

Variant FromVariant(const VARIANT& value, const std::wstring& name);

// The value of type `type` stored at `data`: in a VARIANT's union or in an array's memory.
// Types without text keep only their code, which the text rules refuse or leave empty.
Variant ValueAt(VARTYPE type, const void* data, const std::wstring& name) {
  Variant out = Variant::OfType(type);
  switch (type) {
    case VT_I1: out.Bits = SignedBits(ReadAs<signed char>(data)); break;
    case VT_I2:
    case VT_BOOL: out.Bits = SignedBits(ReadAs<SHORT>(data)); break;
    case VT_I4:
    case VT_INT: out.Bits = SignedBits(ReadAs<LONG>(data)); break;
    case VT_I8: out.Bits = SignedBits(ReadAs<LONGLONG>(data)); break;
    case VT_UI1: out.Bits = ReadAs<BYTE>(data); break;
    case VT_UI2: out.Bits = ReadAs<USHORT>(data); break;
    case VT_UI4:
    case VT_UINT: out.Bits = ReadAs<ULONG>(data); break;
    case VT_UI8: out.Bits = ReadAs<ULONGLONG>(data); break;
    case VT_R4: out.Real = ReadAs<float>(data); break;
    case VT_R8: out.Real = ReadAs<double>(data); break;
    case VT_BSTR:
      // The whole length: a NUL inside is the text rules' to cut at.
      if (const BSTR text = ReadAs<BSTR>(data)) out.Text = std::wstring(text, ::SysStringLen(text));
      break;
    case VT_DECIMAL: {
      const DECIMAL number = ReadAs<DECIMAL>(data);
      out.Decimal = {(number.sign & DECIMAL_NEG) != 0, number.scale, number.Hi32, number.Lo64};
      break;
    }
    case VT_VARIANT:  // only as an array element, which carries its own type
      return FromVariant(*static_cast<const VARIANT*>(data), name);
    default: break;
  }
  return out;
}

// Unlocks an array's memory again when the walk over it ends, thrown out of or not.
class ArrayAccess {
 public:
  ArrayAccess(SAFEARRAY* array, const std::wstring& name) : Array(array) {
    Check(("Error reading the array " + velbrook::Utf8FromWide(name)).c_str(), ::SafeArrayAccessData(array, &Data));
  }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  ~ArrayAccess() { ::SafeArrayUnaccessData(Array); }

  [[nodiscard]] const std::byte* Bytes() const { return static_cast<const std::byte*>(Data); }

 private:
  SAFEARRAY* Array;
  void* Data = nullptr;
};

// The query service delivers arrays of one dimension; any other shape is left without elements.
Variant ArrayValue(VARTYPE type, SAFEARRAY* array, const std::wstring& name) {
  Variant out = Variant::OfType(type);
  if (array == nullptr || ::SafeArrayGetDim(array) != 1) return out;
  LONG lower = 0;
  LONG upper = -1;
  const std::string step = "Error reading the bounds of " + velbrook::Utf8FromWide(name);
  Check(step.c_str(), ::SafeArrayGetLBound(array, 1, &lower));
  Check(step.c_str(), ::SafeArrayGetUBound(array, 1, &upper));
  if (upper < lower) return out;

  const auto elementType = static_cast<VARTYPE>(type & VT_TYPEMASK);
  const UINT elementSize = ::SafeArrayGetElemsize(array);
  const ArrayAccess access(array, name);
  for (LONG i = 0; i <= upper - lower; ++i) {
    out.Elements.push_back(ValueAt(elementType, access.Bytes() + static_cast<std::size_t>(i) * elementSize, name));
  }
  return out;
}

Variant FromVariant(const VARIANT& value, const std::wstring& name) {
  const VARTYPE type = V_VT(&value);
  // A reference is never followed: the text rules give it no text.
  if (type & VT_BYREF) return Variant::OfType(type);
  if (type & VT_ARRAY) return ArrayValue(type, V_ARRAY(&value), name);
  // A plain VT_VARIANT holds nothing to read; the text rules refuse it by its code.
  if (type == VT_VARIANT) return Variant::OfType(type);
  // A DECIMAL fills the whole VARIANT; every other value lies in its union.
  const void* data = type == VT_DECIMAL ? static_cast<const void*>(&V_DECIMAL(&value)) : &V_UI1(&value);
  return ValueAt(type, data, name);
}

// The object's own properties, without the system properties (__PATH, __CLASS...).
ObjectProperties ReadProperties(IWbemClassObject& object) {
  Check("Error reading the properties", object.BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY));
  ObjectProperties properties;
  for (;;) {
    Bstr name;
    VariantHolder value;
    const HRESULT result = object.Next(0, name.Out(), value.Out(), nullptr, nullptr);
    Check("Error reading the properties", result);
    if (result == WBEM_S_NO_MORE_DATA) break;
    std::wstring propertyName(name.Get(), ::SysStringLen(name.Get()));
    Variant converted = FromVariant(value.Get(), propertyName);
    properties.push_back({std::move(propertyName), std::move(converted)});
  }
  object.EndEnumeration();
  return properties;
}

// With WBEM_FLAG_RETURN_IMMEDIATELY the query runs while we read: a class that does not exist
// is reported here, by the first Next, rather than by ExecQuery.
std::vector<ObjectProperties> ReadObjects(IEnumWbemClassObject& results) {
  std::vector<ObjectProperties> objects;
  for (;;) {
    ComPtr<IWbemClassObject> object;
    ULONG count = 0;
    Check("Error executing query", results.Next(WBEM_INFINITE, 1, object.Out(), &count));
    if (count == 0) break;
    objects.push_back(ReadProperties(*object.Get()));
  }
  return objects;
}

}  // namespace

void QueryObjects(std::string_view query, PropertyTable& table, const std::string& /*sysfsRoot*/) {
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
        services->ExecQuery(Bstr(L"WQL").Get(), Bstr(velbrook::WideFromUtf8(query)).Get(),
                            WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, results.Out()));
  StoreObjects(ReadObjects(*results.Get()), table);
}

}  // namespace Wmi
