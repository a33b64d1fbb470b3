#include "config/node_text.hpp"

#include <libxml/entities.h>

#include <cstring>

#include "config/xml_wrappers.hpp"

namespace kelmir {
namespace {

// Deeper than any entity nesting the parser lets through.
constexpr int kMaxDepth = 300;

std::size_t Cost(const xmlNode* node, std::size_t limit, int depth);

// The summed cost of a list of siblings; stops once past limit.
std::size_t ListCost(const xmlNode* first, std::size_t limit, int depth) {
  std::size_t cost = 0;
  for (const xmlNode* n = first; n != nullptr && cost <= limit; n = n->next) {
    cost += Cost(n, limit - cost, depth + 1);
  }
  return cost;
}

// An upper bound on the text and nodes xmlNodeGetContent goes through for node; stops counting
// once past limit.
std::size_t Cost(const xmlNode* node, std::size_t limit, int depth) {
  if (depth > kMaxDepth) return limit + 1;
  const std::size_t own = 1;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return own + (node->content == nullptr
                        ? 0
                        : std::strlen(reinterpret_cast<const char*>(node->content)));
    case XML_ATTRIBUTE_NODE:
      return own + ListCost(reinterpret_cast<const xmlAttr*>(node)->children, limit, depth);
    case XML_ENTITY_REF_NODE: {
      const xmlEntity* entity = xmlGetDocEntity(node->doc, node->name);
      return own + (entity == nullptr ? 0 : ListCost(entity->children, limit, depth));
    }
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      // An entity reference's child is its declaration, reached through the reference instead.
      if (node->children == nullptr || node->children->type == XML_ENTITY_DECL) return own;
      return own + ListCost(node->children, limit, depth);
    default:
      return own;
  }
}

}  // namespace

std::optional<std::string> NodeTextReader::Read(const xmlNode* node) {
  if (node == nullptr) return std::string();
  const std::size_t cost = Cost(node, left_, 0);
  if (cost > left_) return std::nullopt;
  left_ -= cost;
  CXMLString content(xmlNodeGetContent(node));
  return content.ToString();
}

std::size_t TextBudgetFor(std::size_t documentSize) {
  return 4 * documentSize + (std::size_t{4} << 20);
}

}  // namespace kelmir
