// The report channel over Windows' HID class driver: SetupAPI finds the interfaces, each report
// moves by overlapped I/O with an event and a bounded wait.
#include "device/hid_device.hpp"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <algorithm>
#include <memory>
#include <utility>

#include "common/text.hpp"
#include "common/windows_error.hpp"
#include "device/device_lock.hpp"

namespace kelmir {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// Null when none: CreateFileW's INVALID_HANDLE_VALUE is turned into null where it is taken.
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct InterfaceSetDeleter {
  void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};
using InterfaceSet = std::unique_ptr<void, InterfaceSetDeleter>;

struct PreparsedDataDeleter {
  void operator()(PHIDP_PREPARSED_DATA data) const { HidD_FreePreparsedData(data); }
};

// Far beyond any machine's HID interfaces: an enumeration that keeps failing ends.
constexpr DWORD kMaxInterfaces = 65536;

UniqueHandle OpenPath(const std::wstring& path, DWORD access, DWORD flags) {
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The device path of the interface and its device's record, or an empty path when its detail
// record can't be read.
std::wstring InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
  // DWORDs, so that the record is aligned as its first member needs.
  std::vector<DWORD> record((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(record.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  device = SP_DEVINFO_DATA{};
  device.cbSize = sizeof device;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, &device)) return {};
  return detail->DevicePath;
}

// The first of a device's location paths, or empty when it has none.
std::string FirstLocationPath(HDEVINFO set, SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr, nullptr, 0, &size);
  if (size < sizeof(wchar_t)) return {};
  // A list of strings, each ending with a null, the list with one more.
  std::vector<wchar_t> paths(size / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr,
                                         reinterpret_cast<BYTE*>(paths.data()), size, nullptr)) {
    return {};
  }
  return WideToUtf8(paths.data());
}

// Far above any USB tree: a HID device's node, its USB interface, the USB device.
constexpr int kMaxAncestors = 8;

// Where the device behind an interface is plugged in, which a replug into the same port keeps:
// the location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)") of its node or of the
// nearest node above that has one (a HID node has none, its USB device has). Empty when the
// system gives none (Wine's HID bus, for one). The nodes above are opened in `ancestors`, so that
// the interfaces' own set stays as it is enumerated.
std::string PortOf(HDEVINFO set, SP_DEVINFO_DATA device, HDEVINFO ancestors) {
  for (int depth = 0; depth < kMaxAncestors; ++depth) {
    if (std::string port = FirstLocationPath(set, device); !port.empty()) return port;
    DEVINST parent = 0;
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS || parent == 0 ||
        CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
      return {};
    }
    set = ancestors;
    device = SP_DEVINFO_DATA{};
    device.cbSize = sizeof device;
    if (set == INVALID_HANDLE_VALUE || !SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &device)) return {};
  }
  return {};
}

struct InterfaceEntry {
  std::wstring path;
  std::string port;
};

// Every present HID interface with its port, in enumeration order.
std::vector<InterfaceEntry> PresentInterfaces() {
  std::vector<InterfaceEntry> found;
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return found;
  const InterfaceSet owned(set);
  HDEVINFO ancestors = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  const InterfaceSet ownedAncestors(ancestors == INVALID_HANDLE_VALUE ? nullptr : ancestors);
  for (DWORD index = 0; index < kMaxInterfaces; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &data)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    // An interface gone between the two calls is skipped; the others are still looked at.
    SP_DEVINFO_DATA device{};
    std::wstring path = InterfacePath(set, data, device);
    if (!path.empty()) found.push_back({std::move(path), PortOf(set, device, ancestors)});
  }
  return found;
}

using StringQuery = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);

std::wstring DeviceString(HANDLE handle, StringQuery query) {
  // A USB string descriptor holds at most 126 characters.
  wchar_t text[256] = {};
  if (!query(handle, text, sizeof text - sizeof(wchar_t))) return {};
  return text;
}

// The ids and strings of the interface at path, read without access to its reports, so that an
// interface another program holds is listed too. False when it can't be opened or read.
bool ReadInterfaceInfo(const std::wstring& path, HidInterfaceInfo& info) {
  const UniqueHandle handle = OpenPath(path, 0, 0);
  if (!handle) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(handle.get(), &attributes)) return false;
  info = {WideToUtf8(path), attributes.VendorID, attributes.ProductID,
          DeviceString(handle.get(), HidD_GetSerialNumberString),
          DeviceString(handle.get(), HidD_GetManufacturerString),
          DeviceString(handle.get(), HidD_GetProductString)};
  return true;
}

// The interface's report lengths, from its capabilities; false when they can't be read.
bool ReadReportLengths(HANDLE handle, HIDP_CAPS& caps) {
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!HidD_GetPreparsedData(handle, &data)) return false;
  const std::unique_ptr<_HIDP_PREPARSED_DATA, PreparsedDataDeleter> owned(data);
  return HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
}

}  // namespace

// The open interface: its handle, the lock taken before it was opened, and for each direction an
// event and a buffer of the interface's report length (at least 33 bytes) that the system
// transfers to and from. A read that outlived its wait stays outstanding here: cancelling it
// could lose the reply it was about to take (a cancel the driver has not yet seen still
// completes with the next report), so the next read takes it over instead.
struct CHIDDevice::OpenInterface {
  DeviceLock lock;  // declared first: released after the handle is closed
  UniqueHandle handle;
  UniqueHandle writeEvent{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  UniqueHandle readEvent{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> input;
  OVERLAPPED pendingRead{};
  bool readPending = false;

  // Starts a read unless one is outstanding; false, with the system's reason, when it is refused.
  bool StartRead(std::string& why) {
    if (readPending) return true;
    // Windows gives the report ID in byte 0 (0x00 for a device without IDs), as the reply keeps it.
    std::fill(input.begin(), input.end(), 0);
    pendingRead = OVERLAPPED{};
    pendingRead.hEvent = readEvent.get();
    ResetEvent(readEvent.get());
    if (!ReadFile(handle.get(), input.data(), static_cast<DWORD>(input.size()), nullptr,
                  &pendingRead) &&
        GetLastError() != ERROR_IO_PENDING) {
      why = WindowsErrorText(GetLastError());
      return false;
    }
    readPending = true;
    return true;
  }

  OpenInterface() = default;
  OpenInterface(const OpenInterface&) = delete;
  OpenInterface& operator=(const OpenInterface&) = delete;
  // The system must not write into `input` once it is freed.
  ~OpenInterface() {
    if (!readPending) return;
    DWORD done = 0;
    CancelIoEx(handle.get(), &pendingRead);
    GetOverlappedResult(handle.get(), &pendingRead, &done, TRUE);
  }
};

namespace {

// One overlapped write of the whole buffer, waited for at most waitMs. A write still under way then
// is cancelled and waited for, so that the system never reads the buffer or the record after this
// returns; one that completed meanwhile counts.
IoResult WriteWithin(HANDLE handle, HANDLE event, const std::vector<std::uint8_t>& buffer,
                     std::uint32_t waitMs) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  if (!WriteFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    return IoFailed(WindowsErrorText(GetLastError()));
  }
  if (WaitForSingleObject(event, waitMs) != WAIT_OBJECT_0) CancelIoEx(handle, &overlapped);
  DWORD done = 0;
  if (!GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
    const DWORD failure = GetLastError();
    if (failure != ERROR_OPERATION_ABORTED) return IoFailed(WindowsErrorText(failure));
    return IoTimedOut("not written within " + std::to_string(waitMs) + " ms");
  }
  if (done == 0) return IoFailed("nothing was written");
  return IoCompleted();
}

}  // namespace

std::vector<HidInterfaceInfo> ListInterfaces(std::int32_t vid, std::int32_t pid) {
  std::vector<HidInterfaceInfo> found;
  for (const InterfaceEntry& entry : PresentInterfaces()) {
    HidInterfaceInfo info;
    if (ReadInterfaceInfo(entry.path, info) && IdsMatch(vid, pid, info.vendorId, info.productId)) {
      info.port = entry.port;
      found.push_back(std::move(info));
    }
  }
  return found;
}

CHIDDevice::CHIDDevice() = default;
CHIDDevice::~CHIDDevice() = default;
CHIDDevice::CHIDDevice(CHIDDevice&& other) noexcept = default;
CHIDDevice& CHIDDevice::operator=(CHIDDevice&& other) noexcept = default;

OpenResult CHIDDevice::OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) {
  timeoutMs_ = timeoutMs;
  device_.reset();
  deniedPath_.clear();
  busyPath_.clear();
  openErrors_.clear();
  opened_ = {};

  OpenFailures failures;
  for (const HidInterfaceInfo& info : ListInterfaces(vid, pid)) {
    if (!selection_.Matches(info)) continue;
    // Locked before the interface is opened, so that a second updater never opens it at all.
    DeviceLock lock = DeviceLock::TryLock(info.path);
    if (lock.Busy()) {
      failures.AddBusy(info.path);
      continue;
    }
    if (!lock.Held()) {
      failures.Add(false, info.path, "no lock: " + WindowsErrorText(static_cast<DWORD>(lock.Error())));
      continue;
    }
    UniqueHandle handle = OpenPath(Utf8ToWide(info.path), GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (!handle) {
      const DWORD failure = GetLastError();
      failures.Add(failure == ERROR_ACCESS_DENIED, info.path, WindowsErrorText(failure));
      continue;
    }
    HIDP_CAPS caps{};
    if (!ReadReportLengths(handle.get(), caps)) {
      failures.Add(false, info.path, "its HID capabilities could not be read");
      continue;
    }
    auto opened = std::make_unique<OpenInterface>();
    opened->lock = std::move(lock);
    opened->handle = std::move(handle);
    opened->output.assign(std::max<std::size_t>(kReportSize, caps.OutputReportByteLength), 0);
    opened->input.assign(std::max<std::size_t>(kReportSize, caps.InputReportByteLength), 0);
    if (!opened->writeEvent || !opened->readEvent) {
      failures.Add(false, info.path, "no event: " + WindowsErrorText(GetLastError()));
      continue;
    }
    device_ = std::move(opened);
    opened_ = info;
    return OpenResult::Opened;
  }
  const OpenResult verdict = failures.Verdict();
  openErrors_ = failures.Reasons();
  if (verdict == OpenResult::AccessDenied) deniedPath_ = failures.DeniedPath();
  if (verdict == OpenResult::Busy) busyPath_ = failures.BusyPath();
  return verdict;
}

IoResult CHIDDevice::WriteReport(const Report& report) {
  if (!device_) return IoFailed("no device is open");
  // An interface with longer reports gets the report padded with zeros to its length.
  std::fill(std::copy(report.begin(), report.end(), device_->output.begin()), device_->output.end(), 0);
  return WriteWithin(device_->handle.get(), device_->writeEvent.get(), device_->output, timeoutMs_);
}

IoResult CHIDDevice::ReadReportWithin(Report& reply, std::uint32_t waitMs) {
  reply.fill(0);
  if (!device_) return IoFailed("no device is open");
  OpenInterface& open = *device_;
  // The system cancels a thread's outstanding read when that thread ends (Connect and the update
  // run on different threads): such a read is started again, once. Wine signals the event of
  // that read but leaves its status pending, which says the same.
  for (bool again = true;; again = false) {
    if (std::string why; !open.StartRead(why)) return IoFailed(why);
    if (WaitForSingleObject(open.readEvent.get(), waitMs) != WAIT_OBJECT_0) {
      return IoTimedOut("no reply within " + std::to_string(waitMs) + " ms");
    }
    open.readPending = false;
    DWORD done = 0;
    if (GetOverlappedResult(open.handle.get(), &open.pendingRead, &done, FALSE)) {
      if (done == 0) return IoFailed("an empty report");
      std::copy_n(open.input.begin(), reply.size(), reply.begin());
      return IoCompleted();
    }
    const DWORD failure = GetLastError();
    const bool cancelled = failure == ERROR_OPERATION_ABORTED || failure == ERROR_IO_INCOMPLETE;
    if (!cancelled || !again) return IoFailed(WindowsErrorText(failure));
  }
}

}  // namespace kelmir
