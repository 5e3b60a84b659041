/*
 * Copies the default view, node, connection and tree node styles and the application's style sheet
 * when constructed, and assigns them back through the same accessors when destroyed. The
 * application object must outlive it, since qApp is used at both ends.
 */
#pragma once

#include <QApplication>
#include <QString>

#include <bt_graphics/BtConnectionStyle.h>
#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtViewStyle.h>

#include "utils/stylesheet.h"

// The process-wide styles a theme overwrites, put back after each test.
struct SavedStyles
{
  BtGraphics::BtViewStyle view = BtGraphics::defaultViewStyle();
  BtGraphics::BtNodeStyle node = BtGraphics::defaultNodeStyle();
  BtGraphics::BtConnectionStyle connection = BtGraphics::defaultConnectionStyle();
  TreeNodeStyle treeNode = TreeNodeStyle::Global();
  QString sheet = qApp->styleSheet();

  ~SavedStyles()
  {
    BtGraphics::defaultViewStyle() = view;
    BtGraphics::defaultNodeStyle() = node;
    BtGraphics::defaultConnectionStyle() = connection;
    TreeNodeStyle::Global() = treeNode;
    qApp->setStyleSheet(sheet);
  }
};
