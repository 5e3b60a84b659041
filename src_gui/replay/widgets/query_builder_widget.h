#pragma once

#include <cstdint>
#include <memory>

#include <QString>
#include <QWidget>

#include <virelle/log_query.h>

namespace Ui {
class QueryBuilderWidget;
}
class QPushButton;
class QueriesModel;

// The "Query Builder" panel: defines node queries by node type or instance
// name and lists those that found results, each with its visibility, type,
// filter and colour; saves and loads the list (.btquery) and exports the
// results (.btstats). It runs no query: it asks for one with queryRequested()
// and lists it when the owner hands it back to onQueryAdded().
class QueryBuilderWidget : public QWidget
{
  Q_OBJECT
public:
  explicit QueryBuilderWidget(QWidget* parent = nullptr);
  ~QueryBuilderWidget() override;

  // The filter field gets the node's path for an instance-name query, its
  // model name for a node-type query.
  void setNodeFilter(const QString& path, const QString& modelName);
  void onQueryAdded(std::shared_ptr<virelle::LogQuery> query);
  // Empties the filter field and the table; uids and colours run on.
  void clear();

  // The halves of the file buttons that take the chosen path.
  void saveQueries(const QString& path);
  void loadQueries(const QString& path);
  // A large export shows its progress and may be cancelled, which writes
  // nothing, not even the picture.
  void exportStatistics(const QString& path);

signals:
  void queryRequested(std::shared_ptr<virelle::LogQuery> query);
  void queryRemoved(int uid);
  void changed();
  void queryStatisticsExportRequested(QString path);

private slots:
  void onQueryAddRequested();
  void onSaveRequested();
  void onLoadRequested();
  void onExportStatisticsRequested();

private:
  void addColorButton(int row);
  void setButtonColor(QPushButton* button, const QString& color);
  // The row of the one selected query, or -1.
  int selectedRow() const;
  void warn(const QString& title, const QString& text);

  std::unique_ptr<Ui::QueryBuilderWidget> ui;
  QueriesModel* _model;
  inline static uint64_t color_counter = 0;
};
