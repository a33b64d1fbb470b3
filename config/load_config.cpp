#include "config/load_config.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "config/parse_document.hpp"
#include "config/resources.hpp"
#include "config/xml_wrappers.hpp"

namespace kelmir {
namespace {

bool IsNodeSet(const xmlXPathObject* obj) {
  return obj != nullptr && obj->type == XPATH_NODESET && obj->nodesetval != nullptr;
}

// The single node an expression selects; null when it selects none or several.
xmlNode* SingleNode(const CXMLXPathObj& result) {
  const xmlXPathObject* obj = result.Get();
  return IsNodeSet(obj) && obj->nodesetval->nodeNr == 1 ? obj->nodesetval->nodeTab[0] : nullptr;
}

// A node's text; empty for no node (an attribute written empty has no text node).
std::string Content(const xmlNode* node) {
  CXMLString content(node == nullptr ? nullptr : xmlNodeGetContent(node));
  return content.ToString();
}

enum class Hex { Value, NotHex, Unreadable };

// "0x" and then what scanf's %x takes (blanks, a sign, another "0x", hex digits). A value that
// does not fit in 32 bits can't be read: %x would keep its low digits only.
Hex ScanHex(const std::string& text, std::uint32_t& value) {
  if (!text.starts_with("0x")) return Hex::NotHex;
  const char* p = text.c_str() + 2;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return Hex::NotHex;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 16);
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return Hex::Unreadable;
  const auto low = static_cast<std::uint32_t>(magnitude);
  value = negative ? 0u - low : low;
  return Hex::Value;
}

template <typename T>
void ScanDecimal(const std::string& text, T& target) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) == 1) target = static_cast<T>(value);
}

// The sections by their position under their bin, from one query: the i-th list holds what
// "//UpdaterInfo/bin/section[i + 1]" selects, in document order.
std::vector<std::vector<xmlNode*>> SectionsByPosition(xmlXPathContext* context) {
  std::vector<std::vector<xmlNode*>> byPosition;
  CXMLXPathObj result(xmlXPathEvalExpression(
      reinterpret_cast<const xmlChar*>("//UpdaterInfo/bin/section"), context));
  if (!IsNodeSet(result.Get())) return byPosition;
  std::unordered_map<const xmlNode*, std::size_t> seenUnderBin;
  const xmlNodeSet& sections = *result.Get()->nodesetval;
  for (int i = 0; i < sections.nodeNr; ++i) {
    xmlNode* section = sections.nodeTab[i];
    const std::size_t position = seenUnderBin[section->parent]++;
    if (position == byPosition.size()) byPosition.emplace_back();
    byPosition[position].push_back(section);
  }
  return byPosition;
}

// The one node that attribute selects among the sections at one position; null unless
// exactly one carries it.
const xmlNode* SectionAttribute(const std::vector<xmlNode*>& sections, const char* attribute,
                                xmlXPathContext* context) {
  const xmlNode* found = nullptr;
  int count = 0;
  for (xmlNode* section : sections) {
    CXMLXPathObj result(
        xmlXPathNodeEval(section, reinterpret_cast<const xmlChar*>(attribute), context));
    if (!IsNodeSet(result.Get())) continue;
    count += result.Get()->nodesetval->nodeNr;
    if (result.Get()->nodesetval->nodeNr == 1) found = result.Get()->nodesetval->nodeTab[0];
  }
  return count == 1 ? found : nullptr;
}

struct SectionField {
  const char* attribute;
  std::int32_t BinSection::*field;
  const wchar_t* failure;
};

const SectionField kSectionFields[] = {
    {"@binStartAddr", &BinSection::binStartAddr, L"Error : Can't read section %d binStartAddr"},
    {"@size", &BinSection::size, L"Error : Can't read section %d size"},
    {"@mcuStartAddr", &BinSection::mcuStartAddr, L"Error : Can't read section %d mcuStartAddr"},
    {"@vidAddr", &BinSection::vidAddr, L"Error : Can't read section %d vidAddr"},
    {"@pidAddr", &BinSection::pidAddr, L"Error : Can't read section %d PidAddr"},
    {"@verAddr", &BinSection::verAddr, L"Error : Can't read section %d VerAddr"},
    {"@checksumAddr", &BinSection::checksumAddr, L"Error : Can't read section %d CheksumAddr"},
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
  // The text of the single node an expression selects; nullopt when it selects none or several.
  std::optional<std::string> QuerySingle(const char* expression, bool attributeText = false) {
    CXMLXPathObj result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context_));
    const xmlNode* node = SingleNode(result);
    if (node == nullptr) return std::nullopt;
    return Content(attributeText ? node->children : node);
  }

  // Reads one item; on failure logs its line.
  std::optional<std::string> Item(const char* expression, const wchar_t* failure,
                                  bool attributeText = false) {
    auto text = QuerySingle(expression, attributeText);
    if (!text) log_.AppendLog(failure);
    return text;
  }

  // A hexadecimal item: text not in that form leaves target at preset (if any) and is no failure;
  // a value beyond 32 bits fails the item.
  bool HexItem(const char* expression, const wchar_t* failure, std::int32_t& target,
               std::optional<std::int32_t> preset) {
    const auto text = Item(expression, failure);
    if (!text) return false;
    std::uint32_t value = 0;
    switch (ScanHex(*text, value)) {
      case Hex::Value:
        target = static_cast<std::int32_t>(value);
        return true;
      case Hex::NotHex:
        if (preset) target = *preset;
        return true;
      case Hex::Unreadable:
        break;
    }
    log_.AppendLog(failure);
    return false;
  }

  bool ReadHeader() {
    auto text = Item("//UpdaterInfo/@version", L"Error : Can't read config version", true);
    if (!text) return false;
    config_.configVersion = *text;
    if (!(text = Item("//UpdaterInfo/deviceName/text()", L"Error : Can't read decive name"))) {
      return false;
    }
    config_.deviceName = Utf8ToWide(*text);
    if (!HexItem("//UpdaterInfo/vid/text()", L"Error : Can't read vid", config_.vid, -1) ||
        !HexItem("//UpdaterInfo/pid/text()", L"Error : Can't read pid", config_.pid, -1)) {
      return false;
    }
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
    // No preset: a size not in hex form leaves binSize as it was.
    return HexItem("//UpdaterInfo/bin/@size", L"Error : Can't read file size field address",
                   config_.binSize, std::nullopt);
  }

  // The number of sections; 0 after logging why there are none to read.
  std::uint32_t CountSections() {
    CXMLXPathObj counted(xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("count(//UpdaterInfo/bin/section)"), context_));
    if (counted.Get() == nullptr || counted.Get()->type != XPATH_NUMBER) {
      log_.AppendLog(L"Error : Can't count bin section");
      return 0;
    }
    const double value = counted.Get()->floatval;
    const auto count = value >= 1 && value < 4294967296.0 ? static_cast<std::uint32_t>(value) : 0u;
    if (count == 0) log_.AppendLog(L"Error : No hava any bin section");
    return count;
  }

  // Reads the seven fields of section i (from 1), found among sections, into record; a field
  // not in hex form keeps the value the record held.
  bool ReadSection(const std::vector<xmlNode*>& sections, std::uint32_t i, BinSection& record) {
    for (const SectionField& f : kSectionFields) {
      const xmlNode* node = SectionAttribute(sections, f.attribute, context_);
      std::uint32_t value = 0;
      const Hex scanned = node == nullptr ? Hex::Unreadable : ScanHex(Content(node), value);
      if (scanned == Hex::Unreadable) {
        log_.AppendLog(FormatWide(f.failure, static_cast<int>(i)));
        return false;
      }
      if (scanned == Hex::Value) record.*f.field = static_cast<std::int32_t>(value);
    }
    return true;
  }

  bool ReadSections() {
    const std::uint32_t count = CountSections();
    if (count == 0) return false;
    const auto byPosition = SectionsByPosition(context_);
    const std::vector<xmlNode*> none;
    config_.sections.clear();
    BinSection record;  // reused on purpose: a field that doesn't scan keeps the last value
    for (std::uint32_t i = 1; i <= count; ++i) {
      if (!ReadSection(i <= byPosition.size() ? byPosition[i - 1] : none, i, record)) return false;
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
    const auto text = QuerySingle("//UpdaterInfo/startupMessage/text()");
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
  CXMLDoc doc = ParseDescription(std::span<const char>(buffer.data(), document->size()));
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
