/*
 * Checks that a mode held as a plain QObject pointer can be cast to ModeAbstract, and that a mode
 * which overrides only the required methods gets empty defaults for the rest. The test builds the
 * mode under a parent object, casts it, reads its flags and optional parts, then checks how a
 * ButtonAction is filled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QObject>
#include <QWidget>

#include "mode_interface.h"

namespace {

// The smallest mode: only what every mode must implement.
class MinimalMode : public QObject, public ModeAbstract
{
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)

public:
  explicit MinimalMode(QObject* parent) : QObject(parent), ModeAbstract(nullptr, nullptr)
  {
    _flags = AllLocked | AllNormalStyle | AllConfigable | ReorderOnStyle;
  }

  QString name() const override { return "Minimal"; }
  QString iconPath() const override { return ":/none.svg"; }
  bool canExit(bool) override { return true; }
  QWidget* leftPanel() override { return &_panel; }
  QWidget* welcomeWidget() override { return nullptr; }
  void prepareToShow() override {}
  void prepareToHide() override {}
  void onConfigRequested(TreeID, unsigned, std::shared_ptr<virelle::NodeInstance>, BtGraphics::ClickedArea,
                         int) override
  {}

private:
  QWidget _panel;
};

}  // namespace

TEST(ModeInterface, AModeIsFoundThroughItsQtObjectAndKeepsTheDefaults)
{
  QObject window;
  // The parent deletes the mode when it leaves scope, and the panel goes with it as a member.
  QObject* object = new MinimalMode(&window);
  ModeAbstract* mode = qobject_cast<ModeAbstract*>(object);
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(object->inherits("ModeAbstract"));

  // 15 is the numeric value of the four flags the constructor combines.
  EXPECT_EQ(mode->flags(), ModeFlags(15));
  EXPECT_EQ(mode->rightPanel(), nullptr);
  EXPECT_EQ(mode->footerWidget(), nullptr);
  EXPECT_TRUE(mode->buttonActions().isEmpty());
  EXPECT_TRUE(mode->shortcutActions().isEmpty());

  QAction action("Reorder");
  // The values are given by position, so reordering the struct's members would break the checks
  // below.
  const ButtonAction button{ButtonAction::Bottom, ":/dark.svg", ":/light.svg", &action, false};
  EXPECT_EQ(button.Position, ButtonAction::Bottom);
  EXPECT_EQ(button.IconPathLight, ":/light.svg");
  EXPECT_EQ(button.Action, &action);
  EXPECT_FALSE(button.General);
}

#include "mode_interface_test.moc"
