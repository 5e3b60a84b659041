#pragma once

#include <memory>

#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace Ui {
class FilterOptionsWidget;
}

// Edits a node-name filter text as two word lists: words a name must have,
// and words it must not have.
class FilterOptionsWidget : public QWidget
{
  Q_OBJECT
public:
  explicit FilterOptionsWidget(QWidget* parent = nullptr);
  ~FilterOptionsWidget() override;

  // Fills both lines from a filter text.
  void setCurrentFilter(const QString& filter);
  // The filter text of both lines: the words, then " -" and each excluded word.
  QString getCurrentFilter() const;

  QLineEdit* filterInLineEdit;
  QLineEdit* filterOutLineEdit;

signals:
  void accepted();
  void rejected();

private:
  std::unique_ptr<Ui::FilterOptionsWidget> ui;
};
