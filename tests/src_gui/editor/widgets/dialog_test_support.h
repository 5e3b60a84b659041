#pragma once

#include <ostream>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

// Readable failure messages for Qt texts (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
  *out << '{' << texts.join(", ").toStdString() << '}';
}

// The parts of a dialog form, by object name.
template <typename T>
T* Part(const QWidget& dialog, const char* name)
{
  return dialog.findChild<T*>(name);
}

inline QTableWidget* Table(const QWidget& dialog)
{
  return Part<QTableWidget>(dialog, "tablePorts");
}

inline QPushButton* Ok(const QWidget& dialog)
{
  return Part<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}
