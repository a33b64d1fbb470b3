#include "config/load_config.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/text.hpp"
#include "config/resources.hpp"
#include "config/xml_wrappers.hpp"

namespace kelmir {
namespace {

// The text of the single node an expression selects; nullopt when it selects none or several.
std::optional<std::string> QuerySingle(xmlXPathContext* context, const std::string& expression,
                                       bool attributeText = false) {
  CXMLXPathObj result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context));
  const xmlXPathObject* obj = result.Get();
  if (obj == nullptr || obj->type != XPATH_NODESET || obj->nodesetval == nullptr ||
      obj->nodesetval->nodeNr != 1) {
    return std::nullopt;
  }
  xmlNode* node = obj->nodesetval->nodeTab[0];
  if (attributeText) node = node->children;
  CXMLString content(node == nullptr ? nullptr : xmlNodeGetContent(node));
  return content.ToString();
}

// "0x" then hex digits; anything else leaves the target as it was.
template <typename T>
void ScanHex(const std::string& text, T& target) {
  unsigned value = 0;
  if (std::sscanf(text.c_str(), "0x%x", &value) == 1) target = static_cast<T>(value);
}

template <typename T>
void ScanDecimal(const std::string& text, T& target) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) == 1) target = static_cast<T>(value);
}

struct SectionField {
  const char* suffix;
  std::int32_t BinSection::*field;
  const wchar_t* failure;
};

const SectionField kSectionFields[] = {
    {"/@binStartAddr", &BinSection::binStartAddr, L"Error : Can't read section %d binStartAddr"},
    {"/@size", &BinSection::size, L"Error : Can't read section %d size"},
    {"/@mcuStartAddr", &BinSection::mcuStartAddr, L"Error : Can't read section %d mcuStartAddr"},
    {"/@vidAddr", &BinSection::vidAddr, L"Error : Can't read section %d vidAddr"},
    {"/@pidAddr", &BinSection::pidAddr, L"Error : Can't read section %d PidAddr"},
    {"/@verAddr", &BinSection::verAddr, L"Error : Can't read section %d VerAddr"},
    {"/@checksumAddr", &BinSection::checksumAddr, L"Error : Can't read section %d CheksumAddr"},
};

class Loader {
 public:
  Loader(xmlXPathContext* context, UpdaterConfig& config, EventSink& log)
      : context_(context), config_(config), log_(log) {}

  bool Run(bool logStartupMessage) {
    if (!ReadHeader() || !ReadSections() || !ReadLimits()) return false;
    if (logStartupMessage) LogStartupMessage();
    return true;
  }

 private:
  // Reads one item; on failure logs its line.
  std::optional<std::string> Item(const std::string& expression, const wchar_t* failure,
                                  bool attributeText = false) {
    auto text = QuerySingle(context_, expression, attributeText);
    if (!text) log_.AppendLog(failure);
    return text;
  }

  bool ReadHeader() {
    auto text = Item("//UpdaterInfo/@version", L"Error : Can't read config version", true);
    if (!text) return false;
    config_.configVersion = *text;
    if (!(text = Item("//UpdaterInfo/deviceName/text()", L"Error : Can't read decive name"))) {
      return false;
    }
    config_.deviceName = Utf8ToWide(*text);
    if (!(text = Item("//UpdaterInfo/vid/text()", L"Error : Can't read vid"))) return false;
    config_.vid = -1;
    ScanHex(*text, config_.vid);
    if (!(text = Item("//UpdaterInfo/pid/text()", L"Error : Can't read pid"))) return false;
    config_.pid = -1;
    ScanHex(*text, config_.pid);
    if (!(text = Item("//UpdaterInfo/blockCount/text()", L"Error : Can't read blockCount"))) {
      return false;
    }
    config_.blockCount = static_cast<std::uint32_t>(-1);
    ScanDecimal(*text, config_.blockCount);
    if (!(text = Item("//UpdaterInfo/CheckDeviceVerion/text()",
                      L"Error : Can't read CheckDeviceVerion"))) {
      return false;
    }
    int check = -1;
    ScanDecimal(*text, check);
    config_.checkDeviceVersion = check != 0;
    if (!(text = Item("//UpdaterInfo/bin/@size", L"Error : Can't read file size field address"))) {
      return false;
    }
    ScanHex(*text, config_.binSize);
    return true;
  }

  bool ReadSections() {
    CXMLXPathObj counted(xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("count(//UpdaterInfo/bin/section)"), context_));
    if (counted.Get() == nullptr || counted.Get()->type != XPATH_NUMBER) {
      log_.AppendLog(L"Error : Can't count bin section");
      return false;
    }
    const double value = counted.Get()->floatval;
    const auto count = value >= 1 && value < 4294967296.0 ? static_cast<std::uint32_t>(value) : 0u;
    if (count == 0) {
      log_.AppendLog(L"Error : No hava any bin section");
      return false;
    }
    config_.sections.clear();
    BinSection record;  // reused on purpose: a field that doesn't scan keeps the last value
    for (std::uint32_t i = 1; i <= count; ++i) {
      const std::string path = FormatNarrow("//UpdaterInfo/bin/section[%u]", i);
      for (const SectionField& f : kSectionFields) {
        const auto text = QuerySingle(context_, path + f.suffix);
        if (!text) {
          log_.AppendLog(FormatWide(f.failure, static_cast<int>(i)));
          return false;
        }
        ScanHex(*text, record.*f.field);
      }
      // Offsets outside the image would be read when the image is verified.
      const std::wstring outside = SectionFieldOutsideImage(record, config_.binSize);
      if (!outside.empty()) {
        log_.AppendLog(FormatWide(L"Error : Section %d %s is outside the bin file",
                                  static_cast<int>(i), outside.c_str()));
        return false;
      }
      config_.sections.push_back(record);
    }
    return true;
  }

  bool ReadLimits() {
    auto text = Item("//UpdaterInfo/debug/timeout/text()", L"Error : Can't read debug timeout");
    if (!text) return false;
    config_.timeout = ParseInt(*text);
    if (config_.timeout < 1000) {
      log_.AppendLog(FormatWide(L"timeout %d, less then %d, timeout set to %d", config_.timeout,
                                1000, 1000));
      config_.timeout = 1000;
    }
    text = Item("//UpdaterInfo/debug/retryCount/text()", L"Error : Can't read debug retryCount");
    if (!text) return false;
    config_.retryCount = ParseInt(*text);
    if (config_.retryCount < 2) {
      log_.AppendLog(FormatWide(L"retryCount %d, less then %d, retryCount set to %d",
                                config_.retryCount, 2, 2));
      config_.retryCount = 2;
    }
    return true;
  }

  void LogStartupMessage() {
    const auto text = QuerySingle(context_, "//UpdaterInfo/startupMessage/text()");
    if (!text) return;
    const std::wstring message = ReplaceAll(Utf8ToWide(*text), L"\r\n", L"\n");
    for (const std::wstring& line : SplitNonEmpty(message, L'\n')) log_.AppendLog(line);
  }

  xmlXPathContext* context_;
  UpdaterConfig& config_;
  EventSink& log_;
};

}  // namespace

std::wstring SectionFieldOutsideImage(const BinSection& s, std::int32_t binSize) {
  const std::int64_t size = binSize;
  const auto within = [&](std::int32_t offset, std::int64_t width) {
    return offset >= 0 && offset + width <= size;
  };
  if (!within(s.binStartAddr, 0)) return L"binStartAddr";
  if (s.size < 0 || !within(s.binStartAddr, s.size)) return L"size";
  if (!within(s.vidAddr, 2)) return L"vidAddr";
  if (!within(s.pidAddr, 2)) return L"pidAddr";
  if (!within(s.verAddr, 1)) return L"verAddr";
  if (!within(s.checksumAddr, 2)) return L"checksumAddr";
  return {};
}

bool LoadConfigDocument(std::optional<std::span<const std::uint8_t>> document,
                        UpdaterConfig& config, EventSink& log, bool logStartupMessage) {
  if (!document) {
    log.AppendLog(L"Can't find config resource");
    return false;
  }
  if (document->size() > static_cast<std::size_t>(INT32_MAX)) {
    log.AppendLog(L"Can't parser config");
    return false;
  }
  // A zero-terminated copy, released after everything the library holds.
  std::vector<char> buffer(document->size() + 1, '\0');
  std::copy(document->begin(), document->end(), buffer.begin());
  CXMLCleanup cleanup;
  // The parser's own diagnostics would go to standard error; the log gets our one line.
  CXMLDoc doc(xmlReadMemory(buffer.data(), static_cast<int>(document->size()), nullptr, nullptr,
                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET));
  if (doc.Get() == nullptr) {
    log.AppendLog(L"Can't parser config");
    return false;
  }
  CXMLXPathCtx context(xmlXPathNewContext(doc.Get()));
  return Loader(context.Get(), config, log).Run(logStartupMessage);
}

bool LoadConfig(UpdaterConfig& config, EventSink& log, bool logStartupMessage) {
  return LoadConfigDocument(FindResource(kConfigResourceType, kConfigResourceId), config, log,
                            logStartupMessage);
}

}  // namespace kelmir
