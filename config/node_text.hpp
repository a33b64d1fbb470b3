#pragma once
// Text of document nodes, with a bound on what entity references may add. The tree keeps each
// entity reference as a node, and every read of a node expands them again: a small document of
// references could otherwise make one read cost gigabytes.

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kelmir {

class NodeTextReader {
 public:
  // All reads together may go through at most budget bytes of text (each node counts one more).
  explicit NodeTextReader(std::size_t budget) : left_(budget) {}

  // The node's content as xmlNodeGetContent gives it; nullopt when it would exceed what is left.
  std::optional<std::string> Read(const xmlNode* node);

 private:
  std::size_t left_;
};

// The budget for one document: four bytes of text per byte of it (a document's own text, in any
// encoding, fits) and 4 MiB more for the entity references of a sane document.
std::size_t TextBudgetFor(std::size_t documentSize);

}  // namespace kelmir
