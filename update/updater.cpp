#include "update/updater.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "config/load_config.hpp"
#include "device/protocol.hpp"
#include "image/verify_image.hpp"

namespace kelmir {

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

// The name part of a path as the log shows it; bytes that are not UTF-8 show as U+FFFD.
std::wstring ShownFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return Utf8ToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

Updater::Updater(DeviceChannel& device, OperatorSurface& surface)
    : device_(device), surface_(surface) {}

Updater::~Updater() { JoinWorker(); }

bool Updater::LoadConfiguration() { return LoadConfig(config, surface_); }

ImageState Updater::Browse(const std::string& path) {
  surface_.AppendLog(FormatWide(L"Open %s", ShownFileName(path).c_str()));
  surface_.EnableUpdate(false);
  // A file longer than the image can only fail its size check: measure it, don't read it.
  if (!image.LoadFile(path, config.binSize)) {
    imageState = ImageState::LoadFailed;
    surface_.ShowMessage(L"Can't open file");
    return imageState;
  }
  imageState = VerifyImage(image, config, debugMode, surface_) ? ImageState::Verified
                                                                : ImageState::VerifyFailed;
  return imageState;
}

bool Updater::Connect() {
  const OpenResult opened =
      device_.OpenDevice(config.vid, config.pid, static_cast<std::uint32_t>(config.timeout));
  if (opened != OpenResult::Opened) {
    surface_.ShowMessage(L"Can't find device, Please connect device!");
    surface_.AppendLog(L"Can't find device");
    if (opened == OpenResult::AccessDenied) {
      surface_.AppendLog(FormatWide(
          L"Access to the device %s was denied: install the udev rule 70-kelmir.rules "
          L"(see README), then unplug and replug the device",
          Utf8ToWide(device_.DeniedPath()).c_str()));
    }
    return false;
  }
  const SendResult result = SendCommand(device_, kStartSpec, BuildCommandReport(Command::Start),
                                        config.retryCount, surface_);
  if (!result.accepted) {
    const std::wstring line = FormatWide(kStartSpec.exhausted.text, kStartSpec.exhausted.number);
    surface_.AppendLog(line);
    surface_.ShowMessage(line);
    return false;
  }
  surface_.AppendLog(L"Current Device Version: FW " +
                     FormatVersionList(result.reply, config.sections.size()));
  // Writing an image with wrong ids or checksums could brick the device.
  if (image.Length() != 0 && imageState == ImageState::Verified) surface_.EnableUpdate(true);
  return true;
}

bool Updater::StartUpdate() {
  if (workerRunning_.load()) return false;
  JoinWorker();  // the previous worker has ended; reap it
  updating_.store(true);
  workerRunning_.store(true);
  outcome_.store(UpdateOutcome::Running);
  worker_ = std::thread([this] { Run(); });
  return true;
}

void Updater::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

namespace {

std::wstring ExhaustedLine(const CommandSpec& descriptor) {
  return FormatWide(descriptor.exhausted.text, descriptor.exhausted.number);
}

}  // namespace

void Updater::Run() {
  startTick_.store(TickCount());
  surface_.StartTimer();
  std::wstring failure;
  std::wstring version;
  if (!SendCommand(device_, kEraseSpec, BuildCommandReport(Command::Erase), config.retryCount,
                   surface_)
           .accepted) {
    failure = ExhaustedLine(kEraseSpec);
  } else if (!Download()) {
    failure = ExhaustedLine(kDataSpec);
  } else if (config.checkDeviceVersion) {
    const SendResult read = SendCommand(device_, kGetVersionSpec,
                                        BuildCommandReport(Command::Start), config.retryCount,
                                        surface_);
    if (read.accepted) {
      version = FormatVersionList(read.reply, config.sections.size());
      surface_.AppendLog(L"New Device Version: FW " + version);
    } else {
      failure = ExhaustedLine(kGetVersionSpec);
    }
  }
  if (failure.empty() && !SendCommand(device_, kEndSpec, BuildCommandReport(Command::End),
                                      config.retryCount, surface_)
                              .accepted) {
    failure = ExhaustedLine(kEndSpec);
  }

  if (!failure.empty()) {
    updating_.store(false);
    outcome_.store(UpdateOutcome::Failed);
    surface_.AppendLog(failure);
    surface_.ShowMessage(failure);
  } else {
    std::this_thread::sleep_for(finishDelay);
    updating_.store(false);
    outcome_.store(UpdateOutcome::Succeeded);
    const std::wstring line = config.checkDeviceVersion
                                  ? FormatWide(L"Update complete, new version is FW %s",
                                               version.c_str())
                                  : std::wstring(L"Update complete");
    surface_.AppendLog(line);
    surface_.ShowMessage(line);
    surface_.EnableUpdate(true);
  }
  workerRunning_.store(false);
}

bool Updater::Download() {
  const std::size_t n = config.sections.size();
  if (n == 0) return true;
  const double share = 1000.0 / static_cast<double>(n);
  double progress = 0.0;
  const std::span<const std::uint8_t> bytes = image.View();
  for (const BinSection& s : config.sections) {
    const double increment = share / (static_cast<double>(s.size) * 0.0625);
    std::uint32_t sequence = 0;
    for (std::int64_t offset = 0; offset < s.size; offset += 16) {
      // Bytes past the image's end are sent as erased flash, never read.
      std::array<std::uint8_t, report::kDataSize> data;
      data.fill(0xFF);
      const std::int64_t from = s.binStartAddr + offset;
      if (from >= 0 && from < static_cast<std::int64_t>(bytes.size())) {
        const auto count = std::min<std::int64_t>(16, static_cast<std::int64_t>(bytes.size()) - from);
        std::copy_n(bytes.begin() + from, count, data.begin());
      }
      const auto address = static_cast<std::uint32_t>(s.mcuStartAddr + offset);
      const Report report = BuildDataReport(address, sequence, data);
      sequence = (sequence + 1) & 0xFFFFu;
      if (sequence >= config.blockCount) sequence = 0;
      if (!SendCommand(device_, kDataSpec, report, config.retryCount, surface_).accepted) {
        return false;
      }
      progress += increment;
      surface_.SetProgress(static_cast<int>(progress));
    }
  }
  return true;
}

}  // namespace kelmir
