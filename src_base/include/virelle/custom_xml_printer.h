#pragma once

#include <cstddef>

#include "virelle/base_xml_printer.h"

namespace virelle {

// The indented file layout: two spaces per level, the second and later
// attributes of an element each on a line of its own, aligned under the
// first, and an empty line after each section of <root>.
class CustomXmlPrinter : public BaseXmlPrinter
{
public:
  using BaseXmlPrinter::VisitEnter;
  using BaseXmlPrinter::VisitExit;
  bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;
  bool VisitExit(const tinyxml2::XMLElement& element) override;

protected:
  void PrintSpace(int depth) override;
  void Putc(char ch) override;

private:
  // Where the line being written starts in the buffer.
  size_t _line_start = 0;
};

}  // namespace virelle
