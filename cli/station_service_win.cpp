/*
 * Runs the station as a Windows service. RunStationService hands ServiceMain to the service
 * control dispatcher, which calls it on a thread of its own. ServiceMain registers OnControl,
 * reports running, reads and parses the options file, and runs the station until the run returns.
 * A stop or shutdown from the manager sets stopAsked and passes on as a stop request, so the run
 * ends by itself and ServiceMain then reports stopped with the final status. That status lives in
 * one static ServiceState, shared by ServiceMain, OnControl and RunStationService, which returns
 * it once the dispatcher comes back.
 */
#include "cli/station_service.hpp"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/commands.hpp"
#include "cli/event_log_output.hpp"
#include "cli/options_file.hpp"
#include "cli/service_stop.hpp"
#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "common/windows_error.hpp"

namespace kelmir::cli {
namespace {

// The same name is used for the dispatcher table, the handler registration and the event log
// source.
constexpr wchar_t kServiceName[] = L"KelmirStation";
constexpr wchar_t kOptionsFile[] = L"station-options.txt";
// An update under way stops after its transaction: far less than this.
constexpr DWORD kStopWaitMs = 30000;
// An options file is a few lines; more is not one.
constexpr LONGLONG kMaxOptionsBytes = 64 * 1024;

// stopAsked is atomic because OnControl runs on the dispatcher's thread while ServiceMain reads
// the flag on its own.
struct ServiceState {
  SERVICE_STATUS_HANDLE handle = nullptr;
  std::atomic<bool> stopAsked{false};
  int status = 0;  // the process's exit status, set before the service reports it stopped
};

// A function-local static, created on first use, so every entry point sees the same state.
ServiceState& TheService() {
  static ServiceState service;
  return service;
}

// A status other than 0 is the service's own exit code, which the manager shows and logs.
void Report(DWORD state, DWORD waitHint = 0, int status = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  // Stop and shutdown are offered only while running; pending and stopped states accept no
  // control.
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  if (status != 0) {
    s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = static_cast<DWORD>(status);
  }
  s.dwWaitHint = waitHint;
  SetServiceStatus(TheService().handle, &s);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Set before the stop is requested, so when the run returns, ServiceMain already sees that a
      // stop was asked and does not report the end as a failure.
      TheService().stopAsked.store(true);
      // The wait hint tells the manager how long to allow before the next status report while the
      // run winds down.
      Report(SERVICE_STOP_PENDING, kStopWaitMs);
      RequestServiceStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// %ProgramData%\Kelmir, or empty with the system's reason.
std::filesystem::path StationFolder(std::string& why) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &folder);
  // Owns the buffer from here on, so CoTaskMemFree runs on the failure path too.
  const std::unique_ptr<wchar_t, TaskMemFree> owned(folder);
  if (FAILED(result) || folder == nullptr) {
    why = WindowsErrorText(static_cast<unsigned long>(result));
    return {};
  }
  return std::filesystem::path(folder) / L"Kelmir";
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The whole file, or false with the system's reason.
bool ReadWhole(const std::filesystem::path& file, std::string& text, std::string& why) {
  // FILE_SHARE_WRITE lets the file be read while another program holds it open for writing.
  HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    why = WindowsErrorText(GetLastError());
    return false;
  }
  const std::unique_ptr<void, HandleCloser> handle(opened);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(opened, &size)) {
    why = WindowsErrorText(GetLastError());
    return false;
  }
  // Checked before the buffer is sized, so a large file is refused without allocating; the limit
  // also fits the DWORD that ReadFile takes.
  if (size.QuadPart > kMaxOptionsBytes) {
    why = "larger than " + std::to_string(kMaxOptionsBytes) + " bytes";
    return false;
  }
  text.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(opened, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
    why = WindowsErrorText(GetLastError());
    return false;
  }
  // Cut to the bytes actually read, in case the file got shorter between the size query and the
  // read.
  text.resize(read);
  return true;
}

// The station with the options file's arguments, in its folder; its exit status.
int RunFromOptionsFile(EventLogOutput& log) {
  std::string why;
  const std::filesystem::path folder = StationFolder(why);
  if (folder.empty()) {
    log.Write(MessageIcon::Error, L"Can't find the folder %ProgramData%: " + Utf8ToWide(why));
    return kExitFailure;
  }
  const std::filesystem::path file = folder / kOptionsFile;
  std::string text;
  if (!ReadWhole(file, text, why)) {
    log.Write(MessageIcon::Error, L"Can't read the station's options " + file.wstring() + L": " +
                                      Utf8ToWide(why));
    return kExitFailure;
  }
  const ParsedLine line = ParseStationOptions(text);
  // Anything but Run is a usage error, including the --help and --version that ParseStationOptions
  // turns into errors; the file's path goes before the parser's line.
  if (line.kind != ParsedLine::Kind::Run) {
    log.Write(MessageIcon::Error, file.wstring() + L": " + Utf8ToWide(line.error));
    return kExitUsage;
  }
  // Names in the file are relative to its folder.
  if (!SetCurrentDirectoryW(folder.c_str())) {
    log.Write(MessageIcon::Error, L"Can't enter the folder " + folder.wstring() + L": " +
                                      Utf8ToWide(WindowsErrorText(GetLastError())));
    return kExitFailure;
  }
  // RunWith's status is returned as it is; ServiceMain decides whether it counts as a failure.
  return RunWith(line.options, log);
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  ServiceState& service = TheService();
  service.handle = RegisterServiceCtrlHandlerExW(kServiceName, OnControl, nullptr);
  // Without a handle no status can be reported, so the failure is only left in status for
  // RunStationService to return.
  if (service.handle == nullptr) {
    service.status = kExitFailure;
    return;
  }
  // Console events are turned off before running is reported, so no console event arriving while
  // the service runs stops the station.
  TakeStopsFromService();
  Report(SERVICE_RUNNING);
  EventLogOutput log(kServiceName);
  const int status = RunFromOptionsFile(log);
  // A station runs until it is stopped: one that ended before has failed, whatever its status.
  if (!service.stopAsked.load()) {
    service.status = status == kExitOk ? kExitFailure : status;
    log.Write(MessageIcon::Error,
              FormatWide(L"The station ended before it was stopped (exit status %d)", status));
  }
  // When a stop was asked, status is still 0 whatever the run returned, so Report sets no
  // service-specific exit code.
  Report(SERVICE_STOPPED, 0, service.status);
}

}  // namespace

bool IsServiceLine(std::span<const std::string> args) {
  return args.size() == 2 && args[0] == "station" && args[1] == "--service";
}

int RunStationService() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped; it fails at once when the process was not started by the
  // service control manager, as when run from a console.
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr,
                 "kelmir-cli: station --service runs only when the service control manager starts "
                 "the service KelmirStation: %s\n",
                 WindowsErrorText(GetLastError()).c_str());
    return kExitUsage;
  }
  // Read after the dispatcher returns, by which point ServiceMain has set the status and reported
  // stopped.
  return TheService().status;
}

}  // namespace kelmir::cli
