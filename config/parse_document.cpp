#include "config/parse_document.hpp"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "config/xml_wrappers.hpp"

namespace kelmir {
namespace {

// Small steps, so that no start tag much longer than the limit is ever parsed whole.
constexpr std::size_t kChunk = 1024;
constexpr std::ptrdiff_t kMaxStartTag = 4096;
constexpr int kMaxNamespaces = 64;

void Refuse(xmlParserCtxt* parser) {
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(static_cast<xmlParserCtxt*>(context));
}

void StartElementWithinLimits(void* context, const xmlChar* localname, const xmlChar* prefix,
                              const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                              int attributeCount, int defaultedCount,
                              const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  // nsTab holds a prefix and a URI per declaration in scope.
  if (parser->nsNr / 2 > kMaxNamespaces) {
    Refuse(parser);
    return;
  }
  xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces,
                        attributeCount, defaultedCount, attributes);
}

bool Halted(const xmlParserCtxt& parser) {
  return !parser.wellFormed || parser.instate == XML_PARSER_EOF;
}

// The push parser starts on a start tag only once its end has arrived; until then it waits
// in the input.
bool StartTagTooLong(const xmlParserCtxt& parser) {
  return parser.instate == XML_PARSER_START_TAG && parser.input != nullptr &&
         parser.input->end - parser.input->cur > kMaxStartTag;
}

// XML reads each CR LF pair and each lone CR as LF. The push parser leaves them as written
// inside CDATA sections, and only there.
void NormalizeCdataLineEnds(xmlNode* first) {
  for (xmlNode* node = first; node != nullptr; node = node->next) {
    NormalizeCdataLineEnds(node->children);
    if (node->type != XML_CDATA_SECTION_NODE || node->content == nullptr) continue;
    const std::string_view text(reinterpret_cast<const char*>(node->content));
    if (text.find('\r') == std::string_view::npos) continue;
    std::string normalized;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        normalized += text[i];
      } else if (i + 1 == text.size() || text[i + 1] != '\n') {
        normalized += '\n';
      }
    }
    xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(normalized.data()),
                         static_cast<int>(normalized.size()));
  }
}

}  // namespace

CXMLDoc ParseDescription(std::span<const char> text) {
  xmlSAXHandler handler{};
  xmlSAXVersion(&handler, 2);
  handler.internalSubset = RefuseDocumentType;
  handler.startElementNs = StartElementWithinLimits;
  CXMLParserCtxt parser(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
  if (parser.Get() == nullptr) return CXMLDoc(nullptr);
  xmlParserCtxt& p = *parser.Get();
  xmlCtxtUseOptions(&p, XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
  for (std::size_t done = 0; done < text.size() && !Halted(p); done += kChunk) {
    const std::size_t size = std::min(kChunk, text.size() - done);
    xmlParseChunk(&p, text.data() + done, static_cast<int>(size), 0);
    if (StartTagTooLong(p)) Refuse(&p);
  }
  // An encoding error halts the parser but leaves the document well-formed: a halt before the
  // end, or one the end reports, is a failure.
  const bool complete =
      !Halted(p) && xmlParseChunk(&p, nullptr, 0, 1) != XML_ERR_INVALID_ENCODING && p.wellFormed;
  // The parser leaves its document, whole or not, to its caller.
  xmlDoc* doc = std::exchange(p.myDoc, nullptr);
  if (!complete) {
    xmlFreeDoc(doc);
    return CXMLDoc(nullptr);
  }
  NormalizeCdataLineEnds(doc->children);
  return CXMLDoc(doc);
}

}  // namespace kelmir
