#include "virelle/base_xml_printer.h"

#include <cstring>

#include "virelle/xml_keys.h"

namespace virelle {

BaseXmlPrinter::BaseXmlPrinter() : tinyxml2::XMLPrinter(nullptr, false, 0) {}

void BaseXmlPrinter::Write(const char* data, size_t size)
{
  const char* end = data + size;
  while(const char* line_feed = static_cast<const char*>(std::memchr(data, '\n', end - data)))
  {
    tinyxml2::XMLPrinter::Write(data, line_feed - data);
    tinyxml2::XMLPrinter::Write(LF, std::strlen(LF));
    data = line_feed + 1;
  }
  tinyxml2::XMLPrinter::Write(data, end - data);
}

}  // namespace virelle
