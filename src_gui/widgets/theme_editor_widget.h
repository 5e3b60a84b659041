#pragma once

#include <memory>

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QWidget>

#include <virelle/expected.h>

class ColorSelectorWidget;
class QTableWidget;

namespace Ui {
class ThemeEditorWidget;
}

// Edits the colours of a colour theme as tables of swatches. The theme JSON
// keeps every key it was loaded with; the shown colours and the colours that
// follow from them are written back on each themeJson(). Besides the folder
// of its file dialogs it writes no settings: its host stores the text.
class ThemeEditorWidget : public QWidget
{
  Q_OBJECT
public:
  // `theme` is "dark", "darker", "light" or "custom" (the stored custom theme).
  explicit ThemeEditorWidget(const QString& theme, QWidget* parent = nullptr);
  ~ThemeEditorWidget() override;

  // Loads the built-in or custom theme of that name; emits nothing.
  void setTheme(const QString& theme);
  // Loads a theme text (anything but a JSON object loads as an empty theme,
  // every colour black); emits nothing.
  void setThemeJson(const QString& json_text);
  // The edited theme as indented JSON text, also the content of a theme file.
  QString themeJson();

  // What the Export and Import buttons do once a file is chosen. An import
  // that cannot be read, or whose theme could not be applied, changes nothing.
  virelle::Valid exportTheme(const QString& path);
  virelle::Valid importTheme(const QString& path);

signals:
  // After each colour change by the user, each reset and each import.
  void changed(QString json_text);

public slots:
  void onColorChanged();
  void onResetRequested();
  void onExportRequested();
  void onImportRequested();

private slots:
  void on_buttonResetDark_clicked();
  void on_buttonResetDarker_clicked();
  void on_buttonResetLight_clicked();

private:
  void setupTables();
  ColorSelectorWidget* createColorWidget(QTableWidget* table, int row, int column);
  void addColorRow(QTableWidget* table, const QString& label, const QString& key);
  void addPortLineRow(QTableWidget* table, const QString& label, const QString& textKey,
                      const QString& bgKey, const QString& borderKey);
  void loadColorsFromJson();
  void saveColorsToJson();
  void setColorInJson(const QString& section, const QString& key, const QColor& color);
  void reset(const QString& theme);

  std::unique_ptr<Ui::ThemeEditorWidget> ui;
  QJsonObject _json;
  bool _is_base_theme_dark = true;
  bool _loading = true;
  QMap<QString, ColorSelectorWidget*> _color_widgets;
};
