/*
 * Edits the stored preferences through tables that tie settings to their radio buttons and check
 * boxes, so loading and saving walk the same lists. Apart from the theme, values are written only
 * on OK. A toggled theme radio or an edit in the theme editor is stored at once and announced with
 * themeChanged, and the opening values kept in PreferenceDialogImpl let Cancel write them back.
 * The constructor selects the stored theme before it connects the theme radios, because any later
 * change of radio is stored and announced.
 */
#include "widgets/preference_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVBoxLayout>

#include "log_writer_plugin.h"
#include "ui_preference_dialog.h"
#include "utils/plugins_registry.h"
#include "utils/stylesheet.h"
#include "widgets/theme_editor_widget.h"

struct PreferenceDialogImpl
{
  QString themeName = kDefaultTheme;  // the theme when the dialog opened
  QString customTheme;         // the custom theme text when the dialog opened
};

namespace {

constexpr const char* kAutoloadKey = "Settings::autoload_includes";
constexpr const char* kTimeoutKey = "Settings::monitor_timeout";
constexpr const char* kLoggerKey = "Settings::monitor_current_logger";
constexpr const char* kFormatKey = "Virelle::format";

constexpr int kMinTimeout = 100;
constexpr int kMaxTimeout = 5000;

using Form = Ui::PreferenceDialog;

// Ties a stored string to its radio by member pointer, so one constant table serves every dialog
// instance.
struct NamedRadio
{
  const char* value;
  QRadioButton* Form::*radio;
};

// Custom has no row: selectTheme and currentThemeName fall back to it when no row matches.
const NamedRadio kThemeRadios[] = {
    {"dark", &Form::radioDarkTheme},
    {"darker", &Form::radioDarkerTheme},
    {"light", &Form::radioLightTheme},
};

const NamedRadio kAutoloadRadios[] = {
    {"ask", &Form::radioAutoloadAsk},
    {"always", &Form::radioAutoloadAlways},
    {"never", &Form::radioAutoloadNever},
};

// Loading and saving both walk the table, so besides its widget a new check box needs just one
// row. The default counts when the key is not stored.
struct CheckSetting
{
  const char* key;
  QCheckBox* Form::*box;
  bool byDefault;
};

// In the order OK writes them.
const CheckSetting kCheckSettings[] = {
    {"Settings::ports_show", &Form::checkBoxShowPorts, true},
    {"Settings::multirow_ports", &Form::checkBoxSplitPorts, false},
    {"Settings::multirow_adaptive", &Form::checkBoxSplitAdaptive, false},
    {"Settings::prepost_show", &Form::checkBoxShowPrePost, true},
    {"Settings::allow_telemetry", &Form::checkBoxTelemetry, true},
    {"Settings::indent_XML", &Form::checkBoxIndentXML, true},
    {"Settings::old_XML", &Form::checkBoxDeprecatedXML, false},
    {"Settings::omit_empty", &Form::checkBoxOmitEmptyPort, false},
    {"Settings::validate_ports", &Form::checkBoxValidatePorts, true},
};

// An empty text means there is no custom theme: the key goes, as before one was made.
void StoreCustomTheme(const QString& text)
{
  QSettings settings;
  if (text.isEmpty()) {
    settings.remove(kCustomThemeSettingKey);
  } else {
    settings.setValue(kCustomThemeSettingKey, text);
  }
}

}  // namespace

PreferenceDialog::PreferenceDialog(QWidget* parent)
  : QDialog(parent), ui(std::make_unique<Form>()), _p(std::make_unique<PreferenceDialogImpl>())
{
  ui->setupUi(this);

  for (const auto& [name, writer] : PluginRegistry<LogWriter>::instance().registered()) {
    ui->comboBoxLoggerPlugins->addItem(name);
  }

  QSettings settings;
  _p->themeName = ThemeSetting();
  selectTheme(_p->themeName);
  _p->customTheme = settings.value(kCustomThemeSettingKey).toString();
  onCustomThemeChanged(_p->customTheme);

  const QString autoload = settings.value(kAutoloadKey, "ask").toString();
  for (const NamedRadio& choice : kAutoloadRadios) {
    if (autoload == choice.value) {
      (ui.get()->*choice.radio)->setChecked(true);
    }
  }
  for (const CheckSetting& check : kCheckSettings) {
    (ui.get()->*check.box)->setChecked(settings.value(check.key, check.byDefault).toBool());
  }
  // A stored 50 becomes 100 and 9000 becomes 5000; with nothing stored the value is 500.
  ui->spinBoxTimeout->setValue(std::clamp(settings.value(kTimeoutKey, 500).toInt(), kMinTimeout, kMaxTimeout));
  const QString logger = settings.value(kLoggerKey).toString();
  if (!logger.isEmpty()) {
    ui->comboBoxLoggerPlugins->setCurrentText(logger);
  }
  // Any stored number other than 3 selects the V4 radio.
  const bool version3 = settings.value(kFormatKey, 4).toInt() == 3;
  (version3 ? ui->radioButtonV3 : ui->radioButtonV4)->setChecked(true);

  connect(ui->buttonEditCustomTheme, &QPushButton::clicked, this, &PreferenceDialog::onEditThemeRequested);
  // Made after the stored theme was selected, so that building the dialog writes nothing.
  connect(ui->buttonGroupTheme, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
    // A switch toggles two radios, one off and one on; only the one turned on is stored, so each
    // switch is announced once.
    if (checked) {
      QSettings().setValue(kThemeSettingKey, currentThemeName());
      emit themeChanged();
    }
  });
}

PreferenceDialog::~PreferenceDialog() = default;

void PreferenceDialog::setTab(int index)
{
  ui->tabWidget->setCurrentIndex(index);
}

void PreferenceDialog::selectTheme(const QString& theme)
{
  for (const NamedRadio& choice : kThemeRadios) {
    if (theme == choice.value) {
      (ui.get()->*choice.radio)->setChecked(true);
      return;
    }
  }
  ui->radioCustomTheme->setChecked(true);
}

QString PreferenceDialog::currentThemeName() const
{
  for (const NamedRadio& choice : kThemeRadios) {
    if ((ui.get()->*choice.radio)->isChecked()) {
      return choice.value;
    }
  }
  return "custom";
}

void PreferenceDialog::on_PreferenceDialog_accepted()
{
  QSettings settings;
  settings.setValue(kThemeSettingKey, currentThemeName());
  for (const NamedRadio& choice : kAutoloadRadios) {
    if ((ui.get()->*choice.radio)->isChecked()) {
      settings.setValue(kAutoloadKey, choice.value);
    }
  }
  for (const CheckSetting& check : kCheckSettings) {
    settings.setValue(check.key, (ui.get()->*check.box)->isChecked());
  }
  settings.setValue(kTimeoutKey, ui->spinBoxTimeout->value());
  settings.setValue(kLoggerKey, ui->comboBoxLoggerPlugins->currentText());
  settings.setValue(kFormatKey, ui->radioButtonV3->isChecked() ? 3 : 4);
}

void PreferenceDialog::on_PreferenceDialog_rejected()
{
  QSettings().setValue(kThemeSettingKey, _p->themeName);
  // The custom text goes back whatever theme was in force: it may have been
  // edited while another theme was chosen.
  StoreCustomTheme(_p->customTheme);
  // Sent once, after the theme and the custom text are both back, so that listeners read a
  // matching pair.
  emit themeChanged();
}

void PreferenceDialog::onEditThemeRequested()
{
  QDialog dialog(this);
  dialog.setWindowTitle("Customize Theme");
  auto* editor = new ThemeEditorWidget(currentThemeName(), &dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(editor);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  // Both are read before applyCustomTheme overwrites the stored text and the radio moves to
  // Custom.
  const QString previous_text = QSettings().value(kCustomThemeSettingKey).toString();
  const QString previous_theme = currentThemeName();

  // The theme being edited is the custom theme from the start.
  applyCustomTheme(editor->themeJson());
  // The text is stored before the radio moves, because the toggle announces the theme and
  // listeners need to find the text.
  selectTheme("custom");
  connect(editor, &ThemeEditorWidget::changed, this, &PreferenceDialog::applyCustomTheme);

  if (dialog.exec() != QDialog::Accepted) {
    // Text first, then theme: an empty previous text removes the key and hides the Custom radio,
    // and selecting the previous theme then stores and announces it. If the previous theme was
    // "custom", its radio is already checked and applyCustomTheme alone announces the change.
    applyCustomTheme(previous_text);
    selectTheme(previous_theme);
  }
}

void PreferenceDialog::onCustomThemeChanged(const QString& custom_style_text)
{
  if (custom_style_text.isEmpty()) {
    ui->radioCustomTheme->hide();
    return;
  }
  // Text that is not JSON, or has no string under "theme", gives an empty name; this only logs a
  // warning and the Custom choice still appears.
  const QJsonValue name = QJsonDocument::fromJson(custom_style_text.toUtf8()).object().value("theme");
  if (name.toString().isEmpty()) {
    qWarning("PreferenceDialog: invalid custom theme loaded.");
  }
  ui->radioCustomTheme->setText("Custom");
  ui->radioCustomTheme->show();
}

void PreferenceDialog::applyCustomTheme(const QString& custom_style_text)
{
  // The signal comes last and carries no text, so the settings must already hold it.
  StoreCustomTheme(custom_style_text);
  onCustomThemeChanged(custom_style_text);
  emit themeChanged();
}
