#pragma once

#include <cstddef>

#include <tinyxml2.h>

namespace virelle {

// tinyxml2's standard layout into its memory buffer, with every line feed, tab
// and carriage return of names, values and texts written as a character
// reference ("&#10;", "&#9;", "&#13;"). The line feeds the printer puts
// between elements stay line feeds.
class BaseXmlPrinter : public tinyxml2::XMLPrinter
{
public:
  BaseXmlPrinter();

protected:
  using tinyxml2::XMLPrinter::Write;
  void Write(const char* data, size_t size) override;
};

}  // namespace virelle
