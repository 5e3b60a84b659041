#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include <QColor>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <virelle/expected.h>
#include <virelle/port_model.h>

class QFrame;
class QSvgRenderer;

// ---------------------------------------------------------------------------
// Headless runs and message boxes

// A text cut to a length that any view measures and paints at once, with an
// ellipsis where it was cut: names and values of a file can be megabytes long.
QString BoundedText(const QString& text);
QString BoundedText(const std::string& text);

// True without a person at the screen: the platform is "offscreen", or
// VIRELLE2_INTEGRATION_TESTS is set (to any value). Checked anew on each call.
bool IsHeadlessMode();

// Modal message boxes; their text is shown as plain text, markup and all. In a
// headless run nothing is shown: the box is written to the message log
// ("[headless]", title, ":", text) and answered with `defaultButton`, whatever
// it is.
QMessageBox::StandardButton ShowWarning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton ShowQuestion(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton ShowCritical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton ShowInformation(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);

// A tool tip that shows `text` as written, also when it holds markup (names
// and errors from a file or the monitored process). Empty stays empty.
QString PlainTextToolTip(const QString& text);

// ---------------------------------------------------------------------------
// File dialogs that remember their folder in the settings under `settings_name`.
// They start in `*dir_path` when given, else in the stored folder, else in the
// current directory. A cancelled dialog returns an empty text and stores nothing.
// Every file dialog here opens at a size where a folder's list reads whole,
// and widens its size, type and date columns to their texts.

// Stores the chosen file's folder.
QString LoadFileDialog(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& settings_name, QString* selected_filter = nullptr,
                       QString* dir_path = nullptr);

// How a save dialog completes the chosen name: "." + the suffix is appended
// unless the name ends in exactly that suffix (Force), or only when the name
// has no suffix at all (IfNone).
enum class SuffixRule { Force, IfNone };
QString WithSuffix(const QString& path, const QString& suffix, SuffixRule rule = SuffixRule::Force);

// The real path of the file at `path` (through symbolic links) where it
// exists, else `path`: two paths name one file when these are equal.
QString RealPath(const QString& path);

// The path among `paths` that names the file at `path`: `path` itself when it
// is among them, else one that reaches the same existing file (through
// symbolic links); empty when none does.
QString SameFileAmong(const QString& path, const std::set<QString>& paths);

// True when no file is at `path`, or the user agrees to replace it (a warning
// box whose default is No).
bool MayReplaceFile(QWidget* parent, const QString& title, const QString& path);

// Qt's own save-file dialog, starting at `start` (a folder, or a file name to
// propose). The chosen name is completed inside the dialog, so that its
// question about replacing an existing file names the file that is then
// written, and every later save of that name goes to the same file: with
// `suffix` (Force), or with the suffix of the filter chosen in the dialog and
// `suffix` when that names none (IfNone).
// Stores nothing; returns an empty text when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        const QString& suffix, SuffixRule rule = SuffixRule::Force);

// AskSaveFileName with the Force rule; stores the chosen file's folder.
QString SaveFileDialog(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& settings_name, const QString& force_suffix,
                       QString* dir_path = nullptr);

// Stores the chosen folder itself.
QString SaveDirDialog(QWidget* parent, const QString& caption, const QString& settings_name,
                      QString* dir_path = nullptr);

// Qt's own (non-native) open dialog, so that callers can put widgets next to
// the file-name field. Its geometry is kept under "QtFileDialog::geometry",
// and wins over the first size of the file dialogs.
class QtFileDialog : public QFileDialog
{
  Q_OBJECT
public:
  QtFileDialog(QWidget* parent, const QString& caption, const QString& filter,
               const QString& settings_name, QString* selected_filter = nullptr,
               QString* dir_path = nullptr);
  ~QtFileDialog() override;

  // Puts the widget to the right of the file-name field.
  void addWidgetToFileName(QWidget* widget);

  // One existing file, or an empty text when cancelled. Stores no folder.
  QString getOpenFileName();

private:
  QFrame* _filename_frame = nullptr;
};

// ---------------------------------------------------------------------------
// Port types and value checks (on text only: nothing is converted for real)

// One port of one node on a canvas.
struct PortId
{
  uint32_t node_id = 0;   // graph node id on its canvas
  size_t port_index = 0;  // index in the node model's port list

  friend bool operator==(const PortId&, const PortId&) = default;
};

template <>
struct std::hash<PortId>
{
  size_t operator()(const PortId& id) const noexcept { return id.node_id ^ (id.port_index << 1); }
};

// The type names offered for a new port: "", "bool", "int", "unsigned int",
// "double", "std::string".
const QStringList& KnownPortTypes();

// ASCII case-insensitive comparison.
bool CaseInsensitiveEqual(const std::string& str1, const std::string& str2);

// Without leading and trailing " \t\n\r\f\v".
std::string Trimmed(const std::string& str);

// Whether `value` reads as a value of the port type `type`; unknown types
// accept anything, and so does an empty value or type.
virelle::Valid CanConvert(const QString& value, const QString& type);

// `ports` are ports of several nodes that share one blackboard entry. Returns
// an error text for every input port whose type clashes with another port of
// the set; empty when all agree.
std::unordered_map<PortId, std::string> ArePortConnectionsValid(
    const std::unordered_map<PortId, const virelle::PortModel*>& ports);

// A renderer of the SVG file with its black drawn in `color`; owned by `parent`.
// A file that cannot be read gives a renderer that draws nothing.
QSvgRenderer* GetSvgRendered(const QString& filename, const QColor& color, QObject* parent);
