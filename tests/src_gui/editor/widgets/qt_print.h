#pragma once

#include <ostream>

#include <QString>
#include <QStringList>

// Readable failure messages for Qt texts (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
  *out << '{' << texts.join(", ").toStdString() << '}';
}
