/*
 * Checks that the libxml2 wrappers accept null handles, read a wrapped string's current bytes, and
 * free that string once through whatever xmlFree holds when the wrapper is destroyed.
 */
#include "config/xml_wrappers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmir {
namespace {

int releasedCount = 0;
void CountingFree(void* p) {
  ++releasedCount;
  std::free(p);
}

TEST(XmlWrappers, NullObjectsAreReleasedHarmlessly) {
  { CXMLDoc doc(nullptr); CXMLXPathCtx ctx(nullptr); CXMLXPathObj obj(nullptr); }
  CXMLString none(nullptr);
  EXPECT_EQ(none.ToString(), "");
}

TEST(XmlWrappers, StringIsReleasedByTheCurrentFreeFunction) {
  auto* text = static_cast<xmlChar*>(std::malloc(4));
  text[0] = 'a';
  text[1] = 'b';
  text[2] = '\0';
  const xmlFreeFunc saved = xmlFree;
  releasedCount = 0;
  {
    CXMLString s(text);
    EXPECT_EQ(s.ToString(), "ab");
    text[0] = '\0';
    EXPECT_EQ(s.ToString(), "");
    // This is set only after the string has been used, so the count of 1 shows that the destructor
    // calls xmlFree as it stands at release.
    xmlFree = CountingFree;
  }
  xmlFree = saved;
  EXPECT_EQ(releasedCount, 1);
}

}  // namespace
}  // namespace kelmir
