/*
 * Gives the GUI its message boxes, its file dialogs and its text checks of port types and values.
 * The four Show functions end in ShowBox, which runs a modal box or, in a headless run, logs the
 * text and answers with the default button. Saving goes from SaveFileDialog through
 * AskSaveFileName to SuffixSaveDialog, which completes the name and asks MayReplaceFile before it
 * closes. The dialogs get their size and columns from SetUpFileDialog. What they keep between
 * runs, folders and one geometry, lies in QSettings. The port checks compare type names as text
 * and touch no widgets.
 */
#include "utils/utils.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSvgRenderer>
#include <QTreeView>

#include "utils/read_file.h"

// ---------------------------------------------------------------------------
// Headless runs and message boxes

namespace {
// Counted in UTF-16 units, without the ellipsis: a text of 200 units stays whole, one of 201
// becomes 200 units and the ellipsis.
constexpr qsizetype kMaxShownLength = 200;
}  // namespace

QString BoundedText(const QString& text)
{
  if (text.size() <= kMaxShownLength) {
    return text;
  }
  // never half of a surrogate pair
  const qsizetype kept = text.at(kMaxShownLength - 1).isHighSurrogate() ? kMaxShownLength - 1 : kMaxShownLength;
  return text.left(kept) + QChar(0x2026);
}

QString BoundedText(const std::string& text)
{
  // Enough bytes for one character more than is kept: at most 4 bytes each.
  const size_t bytes = std::min(text.size(), size_t(4 * (kMaxShownLength + 1)));
  // The limit is 4 * 201 = 804 bytes. A character split there decodes to a replacement character
  // beyond the 200 units kept, so the other overload cuts it off again.
  return BoundedText(QString::fromUtf8(text.data(), qsizetype(bytes)));
}

bool IsHeadlessMode()
{
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         qEnvironmentVariableIsSet("VIRELLE2_INTEGRATION_TESTS");
}

namespace {

// A box without a parent of its own stands over the program's window: the
// active one, or else the main window shown, which at start-up may not have
// been activated yet.
QWidget* BoxParent()
{
  // The active window comes first, so a box raised from an open dialog stands over that dialog and
  // not over the main window behind it.
  if (QWidget* active = QApplication::activeWindow()) {
    return active;
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && qobject_cast<QMainWindow*>(window)) {
      return window;
    }
  }
  return nullptr;
}

// `icon` matters only for the box on screen and `level` only for the log line, so a caller has to
// pass a pair that fits.
QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, QtMsgType level, QWidget* parent,
                                    const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
  // Tested before any widget is made: exec() would block an unattended run, waiting for a click
  // that cannot come.
  if (!IsHeadlessMode()) {
    QMessageBox box(icon, title, text, buttons, parent ? parent : BoxParent());
    // Texts quote names and replies from files, logs and the monitored
    // process: markup in them is shown as written, never as a link or an image.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    if (box.exec() == -1) {  // closed without a button: answered as Qt's own boxes are
      // Cancel can come back even when it is not among `buttons`, so callers should test for the
      // answer they need, as MayReplaceFile tests for Yes.
      return QMessageBox::Cancel;
    }
    return box.standardButton(box.clickedButton());
  }
  QMessageLogger logger;
  // What is neither critical nor information is logged as a warning; questions arrive here with
  // QtWarningMsg.
  QDebug stream = level == QtCriticalMsg ? logger.critical()
                  : level == QtInfoMsg   ? logger.info()
                                         : logger.warning();
  stream << "[headless]" << title << ":" << text;
  return defaultButton;
}

}  // namespace

QMessageBox::StandardButton ShowWarning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
  return ShowBox(QMessageBox::Warning, QtWarningMsg, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ShowQuestion(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
  return ShowBox(QMessageBox::Question, QtWarningMsg, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ShowCritical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
  return ShowBox(QMessageBox::Critical, QtCriticalMsg, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ShowInformation(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
  return ShowBox(QMessageBox::Information, QtInfoMsg, parent, title, text, buttons, defaultButton);
}

// The text is escaped before it is wrapped, so the paragraph is the only markup left: "<b>x"
// becomes "&lt;b&gt;x" inside it. An empty text gets no paragraph, because Qt shows no tool tip
// for an empty one.
QString PlainTextToolTip(const QString& text)
{
  // Qt shows a tool tip as rich text when it looks like markup. Escaped, in a
  // paragraph that keeps its spaces and lines, it shows as a plain one would.
  return text.isEmpty() ? text : "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

// ---------------------------------------------------------------------------
// File dialogs

namespace {

// `dir_path` wins whenever the pointer is set, even if its text is empty. It is only read: the
// folder the user ends up in is not written back to it.
QString StartFolder(const QSettings& settings, const QString& settings_name, const QString* dir_path)
{
  if (dir_path) {
    return *dir_path;
  }
  return settings.value(settings_name, QDir::currentPath()).toString();
}

// Qt's own dialog opens at 640 x 422 with its detail columns measured for
// its default font, where the sizes, types and dates of files read cut. It
// opens at this size instead, or at the screen's when that is smaller.
constexpr QSize kFileDialogFirstSize(1000, 560);

void GiveFirstSize(QFileDialog& dialog)
{
  // Width and height are bounded separately: an available area of 1280 x 500 gives 1000 x 500.
  // Without a screen the size is used as it is.
  QSize size = kFileDialogFirstSize;
  if (const QScreen* screen = dialog.screen()) {
    size = size.boundedTo(screen->availableGeometry().size());
  }
  dialog.resize(size);
}

// Adds the options; then, once a folder is read, the detail columns after the
// name widen to what their texts and titles need, and a column the user made
// wider stays so. The options come first: where the desktop has a dialog of
// its own, Qt makes its widgets only when told not to use that one.
void AddOptionsAndFitColumns(QFileDialog& dialog, QFileDialog::Options options)
{
  // setOptions() replaces the whole set, so the options already there are merged in.
  dialog.setOptions(dialog.options() | options);
  // Both are found among the inner widgets of Qt's dialog, the view by the object name Qt gives
  // it. If either is not found, the dialog still works, with its columns as Qt made them.
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (!tree || !files) {
    return;  // the desktop's own dialog
  }
  // `tree` is also the context object: the connection ends with it, so the captured pointer is not
  // used after the view is gone. The slot runs again for each folder that is loaded.
  QObject::connect(files, &QFileSystemModel::directoryLoaded, tree, [tree] {
    const QAbstractItemView* view = tree;  // where sizeHintForColumn() is public
    for (int column = 1; column < tree->header()->count(); column++) {
      // The larger of cell texts and title counts. With 120 needed, a column of 90 grows to 120
      // and one of 150 is left alone.
      const int needed = std::max(view->sizeHintForColumn(column), tree->header()->sectionSizeHint(column));
      if (tree->columnWidth(column) < needed) {
        tree->setColumnWidth(column, needed);
      }
    }
  });
}

// The program's first size and columns for a dialog with these options.
void SetUpFileDialog(QFileDialog& dialog, QFileDialog::Options options)
{
  GiveFirstSize(dialog);
  AddOptionsAndFitColumns(dialog, options);
}

// Applies size, options and columns while it is constructed, so its users only set the file or
// accept mode before exec().
class FileDialog : public QFileDialog
{
public:
  FileDialog(QWidget* parent, const QString& caption, const QString& start, const QString& filter = {},
             QFileDialog::Options options = {})
    : QFileDialog(parent, caption, start, filter)
  {
    SetUpFileDialog(*this, options);
  }
};

}  // namespace

QString LoadFileDialog(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& settings_name, QString* selected_filter, QString* dir_path)
{
  QSettings settings;
  FileDialog dialog(parent, caption, StartFolder(settings, settings_name, dir_path), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // An empty text stands for no preference and leaves the dialog on its first filter.
  if (selected_filter && !selected_filter->isEmpty()) {
    dialog.selectNameFilter(*selected_filter);
  }
  QString file;
  if (dialog.exec() == QDialog::Accepted) {
    // value(0) gives an empty text for an empty list, where first() would be invalid.
    file = dialog.selectedFiles().value(0);
    // Written back only on acceptance, so a cancelled dialog leaves the caller's filter unchanged.
    if (selected_filter) {
      *selected_filter = dialog.selectedNameFilter();
    }
  }
  // An empty path must not be stored: it would replace the remembered folder after each cancelled
  // dialog.
  if (!file.isEmpty()) {
    settings.setValue(settings_name, QFileInfo(file).absolutePath());
  }
  return file;
}

QString WithSuffix(const QString& path, const QString& suffix, SuffixRule rule)
{
  // Only the part after the last dot counts, and case matters. With the suffix "xml", "tree.txt"
  // becomes "tree.txt.xml" under Force and stays under IfNone; "tree.XML" becomes "tree.XML.xml"
  // under Force.
  const QString current = QFileInfo(path).suffix();
  const bool complete = rule == SuffixRule::Force ? current == suffix : !current.isEmpty();
  return complete ? path : path + "." + suffix;
}

QString RealPath(const QString& path)
{
  // Qt gives an empty canonical path for a file that does not exist. Then `path` comes back
  // exactly as passed, not made absolute.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

QString SameFileAmong(const QString& path, const std::set<QString>& paths)
{
  // The exact match needs no disk access and also finds a path whose file does not exist yet.
  if (paths.contains(path)) {
    return path;
  }
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // Without this return, a missing file would match the first other missing file in the set, since
  // both canonical paths are empty.
  if (canonical.isEmpty()) {
    return {};
  }
  // Each candidate is resolved on disk. If several reach the same file, the first in the set's
  // order is returned, in the spelling the set holds.
  const auto same = std::ranges::find_if(
      paths, [&canonical](const QString& other) { return QFileInfo(other).canonicalFilePath() == canonical; });
  return same == paths.end() ? QString() : *same;
}

// The box is shown only when something exists at `path`. Any answer but Yes refuses, a closed box
// included, and the default No makes a headless run refuse to replace a file.
bool MayReplaceFile(QWidget* parent, const QString& title, const QString& path)
{
  return !QFileInfo::exists(path) ||
         ShowWarning(parent, title,
                     QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// The suffix of a filter's first pattern: "png" for "PNG (*.png)"; empty when
// it names none.
QString FilterSuffix(const QString& filter)
{
  // "Images (*.png *.jpg)" gives "png"; "All files (*)" does not match, and captured(1) is then
  // empty. The expression is static so that it is built once.
  static const QRegularExpression pattern(R"(\*\.(\w+))");
  return pattern.match(filter).captured(1);
}

// Completes the chosen name before it accepts it, and asks itself whether an
// existing file of the completed name is to be replaced.
class SuffixSaveDialog : public FileDialog
{
public:
  // Qt's own overwrite question is turned off because it would ask about the name before its
  // suffix is added. With Qt's own dialog, accept() can also refuse a name and leave the dialog
  // open.
  SuffixSaveDialog(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                   const QString& suffix, SuffixRule rule)
    : FileDialog(parent, caption, start, filter, QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite),
      _suffix(suffix), _rule(rule)
  {
    setAcceptMode(QFileDialog::AcceptSave);
  }

  // The completed path, empty until accept() has let a file through. selectedFiles() may still
  // hold the name without its added suffix.
  const QString& chosen() const { return _chosen; }

  void accept() override
  {
    const QStringList files = selectedFiles();
    // a folder typed or selected is opened by Qt's dialog
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
      QFileDialog::accept();
      return;
    }
    // The filter is consulted only under IfNone. With `_suffix` "svg" and the filter "PNG
    // (*.png)", "plot" becomes "plot.png", while "plot.svg" keeps its own suffix. A filter that
    // names no suffix falls back to `_suffix`.
    const QString chosen = _rule == SuffixRule::IfNone ? FilterSuffix(selectedNameFilter()) : QString();
    const QString path = WithSuffix(files.first(), chosen.isEmpty() ? _suffix : chosen, _rule);
    // Returning without QFileDialog::accept() keeps the dialog open, so the user can choose
    // another name after a No.
    if (!MayReplaceFile(this, windowTitle(), path)) {
      return;
    }
    // Set only after the user's consent and before the dialog closes, since AskSaveFileName reads
    // it once exec() has returned.
    _chosen = path;
    QFileDialog::accept();
  }

private:
  QString _suffix;
  SuffixRule _rule;
  QString _chosen;
};

}  // namespace

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        const QString& suffix, SuffixRule rule)
{
  SuffixSaveDialog dialog(parent, caption, start, filter, suffix, rule);
  return dialog.exec() == QDialog::Accepted ? dialog.chosen() : QString();
}

QString SaveFileDialog(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& settings_name, const QString& force_suffix, QString* dir_path)
{
  QSettings settings;
  const QString file =
      AskSaveFileName(parent, caption, StartFolder(settings, settings_name, dir_path), filter, force_suffix);
  if (!file.isEmpty()) {
    settings.setValue(settings_name, QFileInfo(file).absolutePath());
  }
  return file;
}

QString SaveDirDialog(QWidget* parent, const QString& caption, const QString& settings_name,
                      QString* dir_path)
{
  QSettings settings;
  FileDialog dialog(parent, caption, StartFolder(settings, settings_name, dir_path), {}, QFileDialog::ShowDirsOnly);
  // ShowDirsOnly takes effect only in this mode, which also makes a folder the result instead of a
  // file.
  dialog.setFileMode(QFileDialog::Directory);
  const QString dir = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  if (!dir.isEmpty()) {
    settings.setValue(settings_name, dir);
  }
  return dir;
}

namespace {
// One key for all dialogs of this class, whatever their `settings_name`: the size left by one is
// the size the next opens with.
const char* kQtFileDialogGeometry = "QtFileDialog::geometry";
}

QtFileDialog::QtFileDialog(QWidget* parent, const QString& caption, const QString& filter,
                           const QString& settings_name, QString* selected_filter, QString* dir_path)
  : QFileDialog(parent, caption, dir_path ? *dir_path : QString(), filter)
{
  // The extra widgets need Qt's own dialog. A stored geometry wins over the first size.
  SetUpFileDialog(*this, QFileDialog::DontUseNativeDialog);
  QSettings settings;
  // Must follow SetUpFileDialog, whose resize would otherwise undo it. With nothing stored the
  // array is empty, restoreGeometry() changes nothing and the first size stays.
  restoreGeometry(settings.value(kQtFileDialogGeometry).toByteArray());
  if (selected_filter) {
    selectNameFilter(*selected_filter);
  }
  // A given `dir_path` has already gone to the base constructor; the stored folder is needed only
  // without it.
  if (!dir_path) {
    setDirectory(settings.value(settings_name, QDir::currentPath()).toString());
  }

  // Put the file-name field into a frame of our own, so widgets can go next to it.
  auto* grid = qobject_cast<QGridLayout*>(layout());
  // Relies on the inner layout of Qt's dialog. If it differs, the constructor leaves early,
  // `_filename_frame` stays null and the dialog works without room for extra widgets.
  if (!grid || grid->rowCount() < 2) {
    return;
  }
  // The file-name field sits in the last row but one, above the file types: with four rows that is
  // row 2, and column 1 follows the label.
  const int row = grid->rowCount() - 2;
  QLayoutItem* item = grid->itemAtPosition(row, 1);
  // An empty cell has no item, and an item that holds a layout has no widget; both end in the
  // return below.
  QWidget* field = item ? item->widget() : nullptr;
  if (!field) {
    return;
  }
  _filename_frame = new QFrame(this);
  _filename_frame->setFrameShape(QFrame::NoFrame);
  _filename_frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* frame_layout = new QHBoxLayout(_filename_frame);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  // The field leaves the grid before the frame takes its cell, otherwise both would lie in the
  // same place. Adding it to the frame's layout then makes the frame its parent.
  grid->removeWidget(field);
  grid->addWidget(_filename_frame, row, 1);
  frame_layout->addWidget(field);
}

QtFileDialog::~QtFileDialog()
{
  // Runs however the dialog was closed, so a size changed before cancelling is kept too. It has to
  // happen here, while the widget still exists.
  QSettings().setValue(kQtFileDialogGeometry, saveGeometry());
}

void QtFileDialog::addWidgetToFileName(QWidget* widget)
{
  // With a frame, the layout makes it the widget's parent and so its owner. Without one, nothing
  // is done and the widget stays with the caller.
  if (_filename_frame) {
    _filename_frame->layout()->addWidget(widget);
  }
}

QString QtFileDialog::getOpenFileName()
{
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  if (exec() == QDialog::Accepted && !selectedFiles().isEmpty()) {
    return selectedFiles().first();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Port types and value checks

const QStringList& KnownPortTypes()
{
  // A list of suggestions, not a limit: CanConvert also checks types such as "float" and "uint8_t"
  // that are not in it.
  static const QStringList types = {"", "bool", "int", "unsigned int", "double", "std::string"};
  return types;
}

bool CaseInsensitiveEqual(const std::string& str1, const std::string& str2)
{
  // Also keeps the loop in bounds, as it indexes both strings up to the length of the first.
  if (str1.size() != str2.size()) {
    return false;
  }
  for (size_t i = 0; i < str1.size(); i++) {
    // The casts are needed because tolower() is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(str1[i])) !=
        std::tolower(static_cast<unsigned char>(str2[i]))) {
      return false;
    }
  }
  return true;
}

std::string Trimmed(const std::string& str)
{
  const char* blanks = " \t\n\r\f\v";
  const size_t first = str.find_first_not_of(blanks);
  // Empty or all blanks. Going on would call substr() with npos, which throws.
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = str.find_last_not_of(blanks);
  // For "  a b\n", `first` is 2 and `last` is 4, so 3 characters are kept: "a b". Blanks inside
  // stay.
  return str.substr(first, last - first + 1);
}

namespace {

// The limits of one signed type, held in 64 bits so that one parse and one comparison serve all
// widths.
struct IntegerRange
{
  const char* type;
  int64_t min;
  int64_t max;
};

// Needs no minimum, since toULongLong() refuses negative numbers. `name_in_message` lets the short
// form "unsigned" be reported as "unsigned int".
struct UnsignedRange
{
  const char* type;
  uint64_t max;
  const char* name_in_message;
};

// A value is in range when min <= value <= max.
const IntegerRange kSignedTypes[] = {
    {"int", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
    {"int8_t", std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()},
    {"int16_t", std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()},
    {"int32_t", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
    {"int64_t", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
};

const UnsignedRange kUnsignedTypes[] = {
    {"unsigned int", std::numeric_limits<uint32_t>::max(), "unsigned int"},
    {"unsigned", std::numeric_limits<uint32_t>::max(), "unsigned int"},
    {"uint8_t", std::numeric_limits<uint8_t>::max(), "uint8_t"},
    {"uint16_t", std::numeric_limits<uint16_t>::max(), "uint16_t"},
    {"uint32_t", std::numeric_limits<uint32_t>::max(), "uint32_t"},
    {"uint64_t", std::numeric_limits<uint64_t>::max(), "uint64_t"},
};

std::string OutOfRange(const char* type)
{
  return std::string("Value is out of range for ") + type;
}

}  // namespace

// Finds the type by its exact, case-sensitive name, ignoring blanks around it. A name that matches
// no branch, "std::string" among them, reaches the end and accepts the value.
virelle::Valid CanConvert(const QString& value, const QString& type)
{
  // Tests the value before trimming: an empty value passes for "bool", but one of blanks only is
  // refused.
  if (value.isEmpty() || type.isEmpty()) {
    return {};
  }
  const QString type_name = type.trimmed();

  if (type_name == "bool") {
    const QString text = value.trimmed();
    for (const char* accepted : {"true", "1", "false", "0"}) {
      // Case is ignored, so "TRUE" passes; "yes" does not.
      if (text.compare(QLatin1String(accepted), Qt::CaseInsensitive) == 0) {
        return {};
      }
    }
    return virelle::Unexpected("Value cannot be converted to boolean");
  }

  for (const IntegerRange& range : kSignedTypes) {
    if (type_name == QLatin1String(range.type)) {
      bool ok = false;
      // Base 10 takes no prefix, so "0x10" fails. For "int8_t", "300" parses and is then out of
      // range, above 127. A number too large for 64 bits already fails to parse and gets the
      // "cannot be converted" message.
      const qlonglong number = value.toLongLong(&ok, 10);
      if (!ok) {
        return virelle::Unexpected("Value cannot be converted to integer");
      }
      if (number < range.min || number > range.max) {
        return virelle::Unexpected(OutOfRange(range.type));
      }
      return {};
    }
  }

  for (const UnsignedRange& range : kUnsignedTypes) {
    if (type_name == QLatin1String(range.type)) {
      bool ok = false;
      // For "uint8_t", "256" parses and exceeds 255, so it gets the range message; "-1" does not
      // parse and gets the conversion message.
      const qulonglong number = value.toULongLong(&ok, 10);
      if (!ok) {
        return virelle::Unexpected("Value cannot be converted to unsigned integer");
      }
      if (number > range.max) {
        return virelle::Unexpected(OutOfRange(range.name_in_message));
      }
      return {};
    }
  }

  if (type_name == "float") {
    bool ok = false;
    // Only `ok` is used, not the number. A value beyond the range of float, such as "1e50", fails
    // here but passes as "double".
    value.toFloat(&ok);
    return ok ? virelle::Valid{} : virelle::Unexpected("Value cannot be converted to float");
  }
  if (type_name == "double") {
    bool ok = false;
    value.toDouble(&ok);
    return ok ? virelle::Valid{} : virelle::Unexpected("Value cannot be converted to double");
  }
  if (type_name == "BT::NodeStatus") {
    const QString text = value.trimmed();
    for (const char* status : {"IDLE", "RUNNING", "SUCCESS", "FAILURE", "SKIPPED"}) {
      // Unlike for "bool", case matters: "running" is refused.
      if (text == QLatin1String(status)) {
        return {};
      }
    }
    return virelle::Unexpected("Value cannot be converted to BT::NodeStatus");
  }
  return {};
}

std::unordered_map<PortId, std::string> ArePortConnectionsValid(
    const std::unordered_map<PortId, const virelle::PortModel*>& ports)
{
  using BT::PortDirection;
  // Copied to a vector so that the ports can be indexed and each pair visited once: three ports
  // give (0,1), (0,2) and (1,2). The port pointers must not be null, as they are dereferenced
  // unchecked.
  const std::vector<std::pair<PortId, const virelle::PortModel*>> list(ports.begin(), ports.end());
  std::unordered_map<PortId, std::string> errors;

  auto is_input = [](const virelle::PortModel* port) {
    return port->direction == PortDirection::INPUT;
  };
  auto writes = [](const virelle::PortModel* port) {
    return port->direction == PortDirection::OUTPUT || port->direction == PortDirection::INOUT;
  };
  // Worded from the side of `self`, the port that gets the error: its own type is the expected
  // one, and `other` is named as the cause.
  auto mismatch = [](const virelle::PortModel* self, const virelle::PortModel* other) {
    return QString("Type mismatch with %1: expected %2, got %3")
        .arg(QString::fromStdString(other->name), QString::fromStdString(self->type_id),
             QString::fromStdString(other->type_id))
        .toStdString();
  };

  for (size_t i = 0; i < list.size(); i++) {
    for (size_t j = i + 1; j < list.size(); j++) {
      const virelle::PortModel* first = list[i].second;
      const virelle::PortModel* second = list[j].second;
      // Two inputs only read the entry, so different types between them are no clash.
      if (is_input(first) && is_input(second)) {
        continue;
      }
      // Trimmed for the comparison only; the error text quotes the types as they were written.
      const std::string a = Trimmed(first->type_id);
      const std::string b = Trimmed(second->type_id);
      const std::string any = "BT::PortInfo::AnyTypeAllowed";
      // A string counts as compatible only on the writing side: an output "std::string" suits an
      // input "int", but an output "int" clashes with an input "std::string". An empty type or the
      // any-type name on either side fits everything.
      const bool compatible = a.empty() || b.empty() || (a == "std::string" && writes(first)) ||
                              (b == "std::string" && writes(second)) || a == any || b == any ||
                              a == b;
      if (compatible) {
        continue;
      }
      // Only inputs receive an error, so a clash between two writing ports leaves no entry.
      if (is_input(first)) {
        // Each input holds one text: a later clash replaces an earlier one, and the order of the
        // pairs follows the unordered map.
        errors[list[i].first] = mismatch(first, second);
      }
      if (is_input(second)) {
        errors[list[j].first] = mismatch(second, first);
      }
    }
  }
  return errors;
}

QSvgRenderer* GetSvgRendered(const QString& filename, const QColor& color, QObject* parent)
{
  QByteArray content = ReadWholeFile(filename).value_or(QByteArray());
  // name() has the form "#rrggbb" and drops the alpha, so a translucent colour is drawn opaque.
  const QByteArray name = color.name().toUtf8();
  // Plain text replacement of these three spellings wherever they occur; black written another
  // way, such as "black" or "#000", keeps its colour.
  content.replace("#000000", name).replace("currentColor", name).replace("rgb(0%,0%,0%)", name);
  return new QSvgRenderer(content, parent);
}
