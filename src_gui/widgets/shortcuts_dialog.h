#pragma once

#include <memory>
#include <vector>

#include <QDialog>

namespace Ui {
class ShortcutsDialog;
}

struct ShortcutEntry
{
  const char* shortcut;  // key sequence as shown
  const char* action;    // what it does
};

struct ShortcutCategory
{
  const char* name;
  std::vector<ShortcutEntry> shortcuts;
};

// The program's main shortcuts as the reference card lists them.
extern const std::vector<ShortcutCategory> kShortcutCategories;

// A read-only reference card of keyboard shortcuts by category, sized to its
// content. The card is fixed text, not read from the actions' key bindings.
class ShortcutsDialog : public QDialog
{
  Q_OBJECT
public:
  explicit ShortcutsDialog(QWidget* parent = nullptr,
                           const std::vector<ShortcutCategory>& categories = kShortcutCategories);
  ~ShortcutsDialog() override;

private:
  void populateShortcuts(const std::vector<ShortcutCategory>& categories);

  std::unique_ptr<Ui::ShortcutsDialog> ui;
};
