/*
 * Lays out XML with two spaces per level, one attribute per line and a blank line after each child
 * of a "root" element. Putc records where the current line begins, and VisitEnter uses that to
 * align later attributes under the first. Raw line breaks have to go through Putc, because the
 * base printer's Write turns them into character references.
 */
#include "virelle/custom_xml_printer.h"

#include <cstring>
#include <string>

namespace virelle {

bool CustomXmlPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute)
{
  OpenElement(element.Name(), false);
  if(!attribute)
  {
    return true;
  }
  // The line so far holds the indentation, "<" and the name.
  const std::string indent(static_cast<size_t>(CStrSize() - 1) - _line_start, ' ');
  // PushAttribute adds a space of its own: after "  <Foo" the indent is 6, and each attribute
  // starts in the seventh column.
  PushAttribute(attribute->Name(), attribute->Value());
  for(attribute = attribute->Next(); attribute; attribute = attribute->Next())
  {
    Putc('\n');
    Write(indent.data(), indent.size());
    PushAttribute(attribute->Name(), attribute->Value());
  }
  return true;
}

bool CustomXmlPrinter::VisitExit(const tinyxml2::XMLElement& element)
{
  BaseXmlPrinter::VisitExit(element);
  const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
  if(parent && std::strcmp(parent->Name(), "root") == 0)
  {
    Putc('\n');
  }
  return true;
}

void CustomXmlPrinter::PrintSpace(int depth)
{
  for(int i = 0; i < depth; i++)
  {
    Write("  ", 2);
  }
}

void CustomXmlPrinter::Putc(char ch)
{
  BaseXmlPrinter::Putc(ch);
  if(ch == '\n')
  {
    // CStrSize counts the terminating null, hence the minus one.
    _line_start = static_cast<size_t>(CStrSize() - 1);
  }
}

}  // namespace virelle
