#pragma once

#include <QStandardItemModel>

// The rows of the hooks panel: one per hook, every role on the item of column 0.
class HooksModel : public QStandardItemModel
{
  Q_OBJECT
public:
  HooksModel(int rows, int columns, QObject* parent = nullptr);
};
