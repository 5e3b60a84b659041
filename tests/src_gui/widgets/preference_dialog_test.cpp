/*
 * Drives PreferenceDialog through its named child widgets and checks the dialog against QSettings,
 * the state that the dialog, the tests and the fixture share. Each fixture test starts with the
 * keys of kKeys removed; tests that loop over cases call SetUp() again where a case must not see
 * the values of the one before. Theme editor tests go through RunThemeEditor, which registers its
 * handler first and then clicks the button that opens the editor. Counts of themeChanged tell a
 * live preview from a restore, so the moment a spy is created matters.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include "../message_capture.h"
#include "log_writer_plugin.h"
#include "modal_dialog_driver.h"
#include "utils/plugins_registry.h"
#include "utils/stylesheet.h"
#include "widgets/color_selector_widget.h"
#include "widgets/preference_dialog.h"
#include "widgets/theme_editor_widget.h"

namespace {

constexpr const char* kThemeKey = "Settings::node_editor_theme";
constexpr const char* kCustomKey = "Settings::user_custom_style";
constexpr const char* kLoggerKey = "Settings::monitor_current_logger";

// Every key the dialog writes.
const QStringList kKeys = {kThemeKey,
                           kCustomKey,
                           "Settings::autoload_includes",
                           "Settings::ports_show",
                           "Settings::prepost_show",
                           "Settings::multirow_ports",
                           "Settings::multirow_adaptive",
                           "Settings::indent_XML",
                           "Settings::old_XML",
                           "Settings::omit_empty",
                           "Settings::validate_ports",
                           "Settings::monitor_timeout",
                           kLoggerKey,
                           "Settings::allow_telemetry",
                           "Virelle::format"};

// gtest's ASSERT_* macros need a void function, so a missing widget is recorded with EXPECT_NE,
// its name in the message, and null goes back to the caller.
template <typename Widget>
Widget* Child(PreferenceDialog& dialog, const char* name)
{
  auto* child = dialog.findChild<Widget*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// The lookup asks for QAbstractButton because findChild also matches subclasses, so one helper
// serves radio buttons and check boxes alike.
bool Checked(PreferenceDialog& dialog, const char* name)
{
  return Child<QAbstractButton>(dialog, name)->isChecked();
}

// Default-constructed QSettings objects share one store within the process, so a value written by
// the dialog is seen here at once. An absent key and an empty value both read as ""; tests that
// must tell them apart also call contains().
QString Stored(const QString& key)
{
  return QSettings().value(key).toString();
}

// Gives the registry a writer to list. The logging overrides do nothing and return a default
// Valid; only the name differs between instances.
class FakeWriter final : public LogWriter
{
public:
  explicit FakeWriter(QString name) : _name(std::move(name)) {}
  virelle::Valid startLogging(QString, QString, QString) override { return {}; }
  QString suggestedFileSuffix() const override { return "log"; }
  QString name() const override { return _name; }
  virelle::Valid appendTransition(Microseconds, BT::NodeStatus, uint16_t) override { return {}; }

private:
  QString _name;
};

// A custom theme: the light theme with a fill of its own.
QString CustomTheme(const char* fill)
{
  QJsonObject json = QJsonDocument::fromJson(ThemeJsonText("light", ":/resources").toUtf8()).object();
  // toObject() returns a copy, so the changed node has to be put back into `json` below or the new
  // fill would be lost.
  QJsonObject node = json.value("NodeStyle").toObject();
  node["GradientColor0"] = fill;
  json["NodeStyle"] = node;
  return QString::fromUtf8(QJsonDocument(json).toJson());
}

// Runs the theme editor of `dialog`; `work` gets the editor while it is open
// and its dialog, then the dialog is accepted or cancelled.
void RunThemeEditor(PreferenceDialog& dialog, bool accept, const std::function<void(ThemeEditorWidget*)>& work)
{
  // Registered before the click at the end, since the editor's dialog has to find its handler
  // waiting when it opens.
  WhenModalShown<QDialog>([&](QDialog* editing) {
    EXPECT_EQ(editing->windowTitle(), "Customize Theme");
    EXPECT_EQ(editing->parentWidget(), &dialog);
    auto* editor = editing->findChild<ThemeEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    // Runs while the editor is still open, so expectations inside `work` see the live preview and
    // not the state after Ok or Cancel.
    work(editor);
    auto* buttons = editing->findChild<QDialogButtonBox*>();
    buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  });
  Child<QPushButton>(dialog, "buttonEditCustomTheme")->click();
}

class PreferenceDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    QSettings settings;
    // A new key written by the dialog must be added to kKeys, or its value would leak from one
    // test into the next.
    for (const QString& key : kKeys) {
      settings.remove(key);
    }
  }
  // Clears again afterwards, because QSettings is persistent and would carry the last test's
  // values into a later run.
  void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(PreferenceDialogTest, AFreshDialogShowsTheDefaultsAndOkWritesThemAll)
{
  PreferenceDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Preferences");
  // Building the dialog must only read settings: a write here would store defaults that the user
  // never confirmed.
  for (const QString& key : kKeys) {
    EXPECT_FALSE(QSettings().contains(key)) << "building wrote " << key.toStdString();
  }

  for (const char* name : {"radioDarkTheme", "radioButtonV4", "checkBoxShowPorts", "checkBoxShowPrePost",
                           "radioAutoloadAsk", "checkBoxIndentXML", "checkBoxValidatePorts",
                           "checkBoxTelemetry"}) {
    EXPECT_TRUE(Checked(dialog, name)) << name;
  }
  for (const char* name : {"radioDarkerTheme", "radioLightTheme", "radioCustomTheme", "radioButtonV3",
                           "checkBoxSplitPorts", "checkBoxSplitAdaptive", "radioAutoloadAlways",
                           "radioAutoloadNever", "checkBoxDeprecatedXML", "checkBoxOmitEmptyPort"}) {
    EXPECT_FALSE(Checked(dialog, name)) << name;
  }
  // The dialog is never shown, so isVisible() would be false for all its children; isHidden()
  // reports whether the widget itself was hidden.
  EXPECT_TRUE(Child<QRadioButton>(dialog, "radioCustomTheme")->isHidden());
  EXPECT_FALSE(Child<QPushButton>(dialog, "buttonEditCustomTheme")->isHidden());
  EXPECT_EQ(Child<QSpinBox>(dialog, "spinBoxTimeout")->value(), 500);
  EXPECT_EQ(dialog.currentThemeName(), "dark");

  auto* tabs = Child<QTabWidget>(dialog, "tabWidget");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Tab indexes count from zero, so 3 is the fourth tab.
  dialog.setTab(3);
  EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Telemetry");

  QSignalSpy theme_changed(&dialog, &PreferenceDialog::themeChanged);
  dialog.accept();
  // Ok with an unchanged theme must not announce a theme change, even though the theme key is
  // written.
  EXPECT_EQ(theme_changed.count(), 0);

  const std::pair<const char*, QVariant> written[] = {
      {kThemeKey, "dark"},
      {"Settings::autoload_includes", "ask"},
      {"Settings::ports_show", true},
      {"Settings::prepost_show", true},
      {"Settings::multirow_ports", false},
      {"Settings::multirow_adaptive", false},
      {"Settings::indent_XML", true},
      {"Settings::old_XML", false},
      {"Settings::omit_empty", false},
      {"Settings::validate_ports", true},
      {"Settings::monitor_timeout", 500},
      {kLoggerKey, Child<QComboBox>(dialog, "comboBoxLoggerPlugins")->currentText()},
      {"Settings::allow_telemetry", true},
      {"Virelle::format", 4},
  };
  QSettings settings;
  for (const auto& [key, value] : written) {
    // Checked first so that a key never written is reported as missing and not as a wrong value.
    ASSERT_TRUE(settings.contains(key)) << key;
    EXPECT_EQ(settings.value(key), value) << key;
  }
  // The one key of kKeys that Ok leaves out here: 14 of the 15 are in the table above, and without
  // a custom theme there is no text to store.
  EXPECT_FALSE(settings.contains(kCustomKey));
}

// Round trip of one key at a time: store a value, build the dialog, accept it untouched and read
// the key back. Valid values survive; others come back as what the widgets made of them.
TEST_F(PreferenceDialogTest, StoredValuesAreShownAndWrittenBackOnOk)
{
  struct Case
  {
    const char* key;
    QVariant stored;
    QVariant written;
  };
  // Theme names match by exact case, so "Dark" counts as custom. The timeout is held to 100..5000:
  // 9000 becomes 5000 and 20 becomes 100. An unknown autoload word turns into "ask" and an unknown
  // format, 7, into 4, while the text "3" is read as the number 3.
  const Case cases[] = {
      {kThemeKey, "light", "light"},
      {kThemeKey, "darker", "darker"},
      {kThemeKey, "Blue", "custom"},
      {kThemeKey, "Dark", "custom"},
      {"Settings::autoload_includes", "always", "always"},
      {"Settings::autoload_includes", "never", "never"},
      {"Settings::autoload_includes", "sometimes", "ask"},
      {"Settings::ports_show", false, false},
      {"Settings::prepost_show", false, false},
      {"Settings::multirow_ports", true, true},
      {"Settings::multirow_adaptive", true, true},
      {"Settings::indent_XML", false, false},
      {"Settings::old_XML", true, true},
      {"Settings::omit_empty", true, true},
      {"Settings::validate_ports", false, false},
      {"Settings::allow_telemetry", false, false},
      {"Settings::monitor_timeout", 1200, 1200},
      {"Settings::monitor_timeout", 9000, 5000},
      {"Settings::monitor_timeout", 20, 100},
      {"Virelle::format", 3, 3},
      {"Virelle::format", "3", 3},
      {"Virelle::format", 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
    // Several cases share a key and others touch different ones, so each begins from an empty
    // store with just its own value set.
    SetUp();
    QSettings().setValue(c.key, c.stored);
    PreferenceDialog dialog;
    dialog.accept();
    // Compared as text, so the check does not depend on whether the store hands back a number, a
    // bool or a string.
    EXPECT_EQ(QSettings().value(c.key).toString(), c.written.toString());
  }
}

TEST_F(PreferenceDialogTest, ChoosingAThemePreviewsItAndCancelPutsTheOldOneBack)
{
  QSettings().setValue(kThemeKey, "light");
  PreferenceDialog dialog;
  QSignalSpy theme_changed(&dialog, &PreferenceDialog::themeChanged);

  // A click on a theme writes the key and signals at once, before Ok, which is why cancelling has
  // something to undo.
  Child<QRadioButton>(dialog, "radioDarkerTheme")->click();
  EXPECT_EQ(Stored(kThemeKey), "darker");
  EXPECT_EQ(theme_changed.count(), 1);
  Child<QRadioButton>(dialog, "radioDarkTheme")->click();
  EXPECT_EQ(Stored(kThemeKey), "dark");
  EXPECT_EQ(theme_changed.count(), 2);

  // Unlike the theme, a check box is written only on Ok, so after reject() its key must still be
  // absent.
  Child<QCheckBox>(dialog, "checkBoxShowPorts")->click();
  dialog.reject();
  EXPECT_EQ(Stored(kThemeKey), "light");
  // Two previews plus one signal for the return to "light".
  EXPECT_EQ(theme_changed.count(), 3);
  EXPECT_FALSE(QSettings().contains("Settings::ports_show"));
  EXPECT_FALSE(QSettings().contains(kCustomKey));
}

// selectTheme() checks the radio of a known lower-case name; any other name tried here, such as
// "Light" or "", falls to the custom radio, and currentThemeName() then says "custom" instead of
// repeating the name it was given.
TEST_F(PreferenceDialogTest, ThemeSelectionByName)
{
  PreferenceDialog dialog;
  const std::pair<const char*, const char*> cases[] = {
      {"darker", "radioDarkerTheme"}, {"light", "radioLightTheme"}, {"dark", "radioDarkTheme"},
      {"custom", "radioCustomTheme"}, {"Light", "radioCustomTheme"}, {"", "radioCustomTheme"},
  };
  for (const auto& [theme, radio] : cases) {
    dialog.selectTheme(theme);
    EXPECT_TRUE(Checked(dialog, radio)) << theme;
    EXPECT_EQ(dialog.currentThemeName(), QString(radio) == "radioCustomTheme" ? "custom" : theme);
  }
}

// Empty text means no custom theme and hides the choice silently. Other text shows it, and a
// warning is logged unless "theme" is a non-empty string, so {"theme": 4} is shown with a warning.
TEST_F(PreferenceDialogTest, TheCustomChoiceShowsOnlyWithACustomTheme)
{
  struct Case
  {
    const char* text;
    bool shown;
    bool warned;
  };
  const Case cases[] = {
      {"", false, false},
      {R"({"theme": "dark"})", true, false},
      {R"({"theme": ""})", true, true},
      {R"({"theme": 4})", true, true},
      {"{}", true, true},
      {"not json", true, true},
  };
  PreferenceDialog dialog;
  auto* custom = Child<QRadioButton>(dialog, "radioCustomTheme");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Created anew for each case, so a warning from an earlier case cannot satisfy the check of a
    // later one.
    MessageCapture capture;
    dialog.onCustomThemeChanged(c.text);
    EXPECT_EQ(!custom->isHidden(), c.shown);
    EXPECT_EQ(capture.texts().contains("PreferenceDialog: invalid custom theme loaded."), c.warned);
    if (c.shown) {
      // The label stays fixed: the first valid case names its theme "dark", yet the radio still
      // reads "Custom".
      EXPECT_EQ(custom->text(), "Custom");
    }
  }

  // The cases above call the slot directly; this second dialog checks that a stored custom theme
  // is also picked up during construction.
  QSettings().setValue(kCustomKey, CustomTheme("#123456"));
  PreferenceDialog with_custom;
  EXPECT_FALSE(Child<QRadioButton>(with_custom, "radioCustomTheme")->isHidden());
}

// Counts themeChanged through a whole editor session: 2 signals by the time the editor is open, 1
// for the edit, then none on Ok (3 in all) or 2 on Cancel (5 in all).
TEST_F(PreferenceDialogTest, TheThemeEditorPreviewsEveryEditAndItsCancelRestores)
{
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    SetUp();
    PreferenceDialog dialog;
    QSignalSpy theme_changed(&dialog, &PreferenceDialog::themeChanged);
    QString edited;
    RunThemeEditor(dialog, accept, [&](ThemeEditorWidget* editor) {
      // The dark theme became the custom theme at once.
      EXPECT_EQ(Stored(kThemeKey), "custom");
      EXPECT_EQ(Stored(kCustomKey), editor->themeJson());
      EXPECT_EQ(theme_changed.count(), 2);
      EXPECT_FALSE(Child<QRadioButton>(dialog, "radioCustomTheme")->isHidden());
      EXPECT_EQ(QJsonDocument::fromJson(editor->themeJson().toUtf8())["NodeStyle"]["GradientColor0"], "#2b3558");

      // Any colour selector will do, since the test needs only one edit that changes the JSON.
      editor->findChildren<ColorSelectorWidget*>().first()->setColor(QColor("#654321"));
      // Kept outside the lambda because the editor is reachable only while `work` runs, and the
      // accepted case compares the stored text with it later.
      edited = editor->themeJson();
      EXPECT_EQ(Stored(kCustomKey), edited);
      EXPECT_EQ(theme_changed.count(), 3);
    });
    if (accept) {
      EXPECT_EQ(dialog.currentThemeName(), "custom");
      EXPECT_EQ(Stored(kThemeKey), "custom");
      EXPECT_EQ(Stored(kCustomKey), edited);
      EXPECT_EQ(theme_changed.count(), 3);
    } else {
      EXPECT_EQ(dialog.currentThemeName(), "dark");
      EXPECT_EQ(Stored(kThemeKey), "dark");
      // Cancel has to remove the key, not store an empty text, so that the settings match those
      // from before the editor opened.
      EXPECT_FALSE(QSettings().contains(kCustomKey));
      EXPECT_TRUE(Child<QRadioButton>(dialog, "radioCustomTheme")->isHidden());
      EXPECT_EQ(theme_changed.count(), 5);
    }
  }
}

// With "custom" in force the editor must load the stored JSON, not a built-in theme, and its
// Cancel must bring back exactly the same text.
TEST_F(PreferenceDialogTest, TheEditorStartsFromTheCurrentCustomTheme)
{
  const QString mine = CustomTheme("#abcdef");
  QSettings().setValue(kCustomKey, mine);
  QSettings().setValue(kThemeKey, "custom");
  PreferenceDialog dialog;
  RunThemeEditor(dialog, false, [&](ThemeEditorWidget* editor) {
    EXPECT_EQ(QJsonDocument::fromJson(editor->themeJson().toUtf8())["NodeStyle"]["GradientColor0"], "#abcdef");
    // The edit gives Cancel something to undo; without it the comparison with `mine` could pass
    // with no restore at all.
    editor->findChildren<ColorSelectorWidget*>().first()->setColor(QColor("#654321"));
  });
  EXPECT_EQ(Stored(kCustomKey), mine);
  EXPECT_EQ(dialog.currentThemeName(), "custom");
}

// Two nested levels of undo: Ok in the editor keeps the edit for the open dialog, but Cancel in
// the preferences must still restore both the theme name and the custom JSON as they were when it
// opened.
TEST_F(PreferenceDialogTest, CancelRestoresTheCustomThemeWhateverThemeWasInForce)
{
  // A custom theme exists, but a built-in theme is chosen when the dialog opens.
  const QString mine = CustomTheme("#abcdef");
  QSettings().setValue(kCustomKey, mine);
  QSettings().setValue(kThemeKey, "dark");
  PreferenceDialog dialog;
  RunThemeEditor(dialog, true, [](ThemeEditorWidget* editor) {
    editor->findChildren<ColorSelectorWidget*>().first()->setColor(QColor("#654321"));
  });
  // Proves that the edit reached the store; otherwise the restore checked below would mean
  // nothing.
  ASSERT_NE(Stored(kCustomKey), mine);
  EXPECT_EQ(Stored(kThemeKey), "custom");

  // Created after the editor session so that it counts only the restore, which must signal once
  // although two keys change back.
  QSignalSpy theme_changed(&dialog, &PreferenceDialog::themeChanged);
  dialog.reject();
  EXPECT_EQ(Stored(kThemeKey), "dark");
  EXPECT_EQ(Stored(kCustomKey), mine);
  EXPECT_EQ(theme_changed.count(), 1);
}

TEST_F(PreferenceDialogTest, TheLoggerIsChosenAmongTheRegisteredWriters)
{
  // The registry is shared by the whole process, so what earlier code registered is still there.
  // The empty case can be checked only if nothing has been registered yet, hence the condition.
  auto& writers = PluginRegistry<LogWriter>::instance();
  if (writers.registered().empty()) {
    PreferenceDialog dialog;
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxLoggerPlugins")->count(), 0);
    dialog.accept();
    // Stored() yields "" for a missing key too, so the presence of the key needs its own check.
    EXPECT_TRUE(QSettings().contains(kLoggerKey));
    EXPECT_EQ(Stored(kLoggerKey), "");
  }
  // Registered in reverse alphabetical order, so a list in order of registration would fail the
  // neighbour check below.
  writers.registerPlugin("Zeta Writer", std::make_shared<FakeWriter>("Zeta Writer"));
  writers.registerPlugin("Alpha Writer", std::make_shared<FakeWriter>("Alpha Writer"));

  // A stored name that is registered is kept; an empty or unknown one is replaced on Ok by "Alpha
  // Writer".
  const std::pair<const char*, const char*> cases[] = {
      {"Zeta Writer", "Zeta Writer"}, {"", "Alpha Writer"}, {"Missing Writer", "Alpha Writer"}};
  for (const auto& [stored, written] : cases) {
    SetUp();
    QSettings().setValue(kLoggerKey, stored);
    PreferenceDialog dialog;
    auto* combo = Child<QComboBox>(dialog, "comboBoxLoggerPlugins");
    // Alpha must sit directly before Zeta, for example at 0 and 1. If neither were listed,
    // findText() would give -1 for both and -1 would not equal -2.
    EXPECT_EQ(combo->findText("Alpha Writer"), combo->findText("Zeta Writer") - 1);
    dialog.accept();
    EXPECT_EQ(Stored(kLoggerKey), written) << stored;
  }
}
