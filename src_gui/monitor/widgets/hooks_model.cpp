/*
 * Passes the starting row and column counts on to QStandardItemModel.
 */
#include "monitor/widgets/hooks_model.h"

HooksModel::HooksModel(int rows, int columns, QObject* parent) : QStandardItemModel(rows, columns, parent) {}
