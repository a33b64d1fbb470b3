#pragma once
// Parsing a description with libxml2 at a cost that grows no faster than the document. Some
// constructs make this library's parser quadratic: attribute defaults declared in a document
// type (applied to every start tag), thousands of attributes in one start tag, thousands of
// namespace declarations in scope; and declared entities make every later read expand them
// again. A description needs none of them.

#include <span>

#include "config/xml_wrappers.hpp"

namespace kelmir {

// The parsed document, as xmlReadMemory(text, size, no URL, no encoding, NOERROR | NOWARNING |
// NONET) gives it; null when the text is not well-formed XML or holds a document type
// declaration, a start tag longer than 4 KiB, or more than 64 namespace declarations in scope.
CXMLDoc ParseDescription(std::span<const char> text);

}  // namespace kelmir
