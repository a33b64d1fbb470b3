#pragma once
// Owners of the objects libxml2 hands out: each is released by the library function stored with it
// when its wrapper goes, so every early exit releases exactly what was acquired, in reverse order.

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>

#include <string>

namespace kelmir {

template <typename T>
class CXMLObj {
 public:
  using Release = void (*)(T*);
  CXMLObj(T* held, Release release) : held_(held), release_(release) {}
  // The release functions all accept null.
  virtual ~CXMLObj() { release_(held_); }
  CXMLObj(const CXMLObj&) = delete;
  CXMLObj& operator=(const CXMLObj&) = delete;

  T* Get() const { return held_; }

 private:
  T* held_;
  Release release_;
};

class CXMLDoc : public CXMLObj<xmlDoc> {
 public:
  explicit CXMLDoc(xmlDoc* doc) : CXMLObj(doc, xmlFreeDoc) {}
};

class CXMLXPathCtx : public CXMLObj<xmlXPathContext> {
 public:
  explicit CXMLXPathCtx(xmlXPathContext* ctx) : CXMLObj(ctx, xmlXPathFreeContext) {}
};

class CXMLXPathObj : public CXMLObj<xmlXPathObject> {
 public:
  explicit CXMLXPathObj(xmlXPathObject* obj) : CXMLObj(obj, xmlXPathFreeObject) {}
};

class CXMLParserCtxt : public CXMLObj<xmlParserCtxt> {
 public:
  explicit CXMLParserCtxt(xmlParserCtxt* ctxt) : CXMLObj(ctxt, xmlFreeParserCtxt) {}
};

class CXMLString : public CXMLObj<xmlChar> {
 public:
  explicit CXMLString(xmlChar* text) : CXMLObj(text, &FreeString) {}
  // A copy of the bytes up to the terminating zero; empty when no string is held.
  std::string ToString() const {
    return Get() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(Get()));
  }

 private:
  // xmlFree is replaceable: read it at the moment of release.
  static void FreeString(xmlChar* text) {
    if (text != nullptr) xmlFree(text);
  }
};

// Runs the library's global clean-up when the loader's scope ends.
class CXMLCleanup {
 public:
  CXMLCleanup() = default;
  ~CXMLCleanup() {
    xmlCleanupCharEncodingHandlers();
    xmlCleanupParser();
  }
  CXMLCleanup(const CXMLCleanup&) = delete;
  CXMLCleanup& operator=(const CXMLCleanup&) = delete;
};

}  // namespace kelmir
