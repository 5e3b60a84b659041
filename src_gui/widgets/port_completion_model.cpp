/*
 * Keeps one list model as a function-local static, never deleted explicitly.
 */
#include "widgets/port_completion_model.h"

#include <QStringListModel>

QStringListModel* PortCompletionModel()
{
  static QStringListModel model;
  return &model;
}
