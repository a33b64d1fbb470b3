#include "config/parse_document.hpp"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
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

// The push parser starts on a start tag only once its end has arrived; until then it waits
// in the input.
bool StartTagTooLong(const xmlParserCtxt& parser) {
  return parser.instate == XML_PARSER_START_TAG && parser.input != nullptr &&
         parser.input->end - parser.input->cur > kMaxStartTag;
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
  for (std::size_t done = 0; done < text.size() && p.wellFormed; done += kChunk) {
    const std::size_t size = std::min(kChunk, text.size() - done);
    xmlParseChunk(&p, text.data() + done, static_cast<int>(size), 0);
    if (StartTagTooLong(p)) Refuse(&p);
  }
  if (p.wellFormed) xmlParseChunk(&p, nullptr, 0, 1);
  // The parser leaves its document, whole or not, to its caller.
  xmlDoc* doc = std::exchange(p.myDoc, nullptr);
  if (p.wellFormed) return CXMLDoc(doc);
  xmlFreeDoc(doc);
  return CXMLDoc(nullptr);
}

}  // namespace kelmir
