#include "virelle/base_xml_printer.h"

#include <algorithm>
#include <cstring>

#include "virelle/xml_keys.h"

namespace virelle {

BaseXmlPrinter::BaseXmlPrinter() : tinyxml2::XMLPrinter(nullptr, false, 0) {}

void BaseXmlPrinter::Write(const char* data, size_t size)
{
  // Most pieces are a few bytes long: a plain scan beats a library call.
  const char* end = data + size;
  for(const char* line_feed = std::find(data, end, '\n'); line_feed != end; line_feed = std::find(data, end, '\n'))
  {
    tinyxml2::XMLPrinter::Write(data, line_feed - data);
    tinyxml2::XMLPrinter::Write(LF, std::strlen(LF));
    data = line_feed + 1;
  }
  tinyxml2::XMLPrinter::Write(data, end - data);
}

}  // namespace virelle
