#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QString>

#include "utils/stylesheet.h"

// The program's application style sheet, with its palette, for the life of the
// object; the previous sheet comes back afterwards.
class ApplicationStyleSheet
{
public:
  ApplicationStyleSheet() : _previous(qApp->styleSheet())
  {
    QFile file(":/resources/stylesheet_light.qss");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(ApplyPaletteToStyleSheet(QString::fromUtf8(file.readAll())));
  }
  ~ApplicationStyleSheet() { qApp->setStyleSheet(_previous); }
  ApplicationStyleSheet(const ApplicationStyleSheet&) = delete;
  ApplicationStyleSheet& operator=(const ApplicationStyleSheet&) = delete;

private:
  QString _previous;
};
