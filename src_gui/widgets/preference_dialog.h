#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class PreferenceDialog;
}

struct PreferenceDialogImpl;

// Edits every user preference in the settings. Built from the stored values;
// OK writes them all, Cancel leaves them as they were. Theme choices are
// stored at once so the program can preview them (themeChanged); Cancel puts
// back the theme and the custom theme text of the opening.
class PreferenceDialog : public QDialog
{
  Q_OBJECT
public:
  explicit PreferenceDialog(QWidget* parent = nullptr);
  ~PreferenceDialog() override;

  // 0 General, 1 Editor, 2 Monitor, 3 Telemetry.
  void setTab(int index);
  // "dark", "darker" and "light" check their radio; anything else Custom.
  void selectTheme(const QString& theme);
  // The checked built-in theme, else "custom".
  QString currentThemeName() const;

signals:
  // The theme in the settings has changed: the program should restyle.
  void themeChanged();

public slots:
  void on_PreferenceDialog_accepted();
  void on_PreferenceDialog_rejected();
  // Runs the theme editor on the current theme, previewing every change.
  void onEditThemeRequested();
  // Shows the Custom choice when there is a custom theme text.
  void onCustomThemeChanged(const QString& custom_style_text);

private:
  // Stores the text as the custom theme, shows it and asks for a restyle.
  void applyCustomTheme(const QString& custom_style_text);

  std::unique_ptr<Ui::PreferenceDialog> ui;
  std::unique_ptr<PreferenceDialogImpl> _p;
};
