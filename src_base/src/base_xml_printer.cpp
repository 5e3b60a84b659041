#include "virelle/base_xml_printer.h"

#include <cstring>

#include "virelle/xml_keys.h"

namespace virelle {

namespace {

// The reference each white-space character is written as; a reader keeps
// references, while it turns a raw tab into a space and a raw carriage return
// into a line feed.
const char* CharacterReference(char ch)
{
  switch(ch)
  {
    case '\n': return LF;
    case '\t': return "&#9;";
    case '\r': return "&#13;";
    default: return nullptr;
  }
}

}  // namespace

BaseXmlPrinter::BaseXmlPrinter() : tinyxml2::XMLPrinter(nullptr, false, 0) {}

void BaseXmlPrinter::Write(const char* data, size_t size)
{
  // Most pieces are a few bytes long: a plain scan beats a library call.
  const char* end = data + size;
  const char* start = data;
  for(const char* ch = data; ch != end; ++ch)
  {
    if(const char* reference = CharacterReference(*ch))
    {
      tinyxml2::XMLPrinter::Write(start, ch - start);
      tinyxml2::XMLPrinter::Write(reference, std::strlen(reference));
      start = ch + 1;
    }
  }
  tinyxml2::XMLPrinter::Write(start, end - start);
}

}  // namespace virelle
