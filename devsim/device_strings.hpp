#pragma once
// The emulated device's strings (serial number, manufacturer, product) as umockdev's device
// records carry them: attribute values escaped, property values as they are, and the strings
// that no record can carry named before a device is made of them.

#include <string>
#include <string_view>

namespace kelmir::devsim {

// Why `text` can't be one of the device's strings, in a few words; empty when it can. A record
// ends a line at any line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) and takes only UTF-8;
// a real device's strings reach the host as UTF-8 too.
std::string WhyNotCarried(std::string_view text);

// `text` as an attribute value ("A: name=VALUE"), which umockdev reads back with its backslash
// escapes: every backslash, control and non-ASCII byte as an octal escape, so that the value
// arrives byte for byte.
std::string AttributeValue(std::string_view text);

}  // namespace kelmir::devsim
