#include <gtest/gtest.h>

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "../../application_style_sheet.h"
#include "monitor/widgets/hooks_widget.h"
#include "monitor/widgets/zmq_connection_widget.h"

namespace {

// The room the application style leaves inside a button for its icon and text.
int ContentWidth(QPushButton* button)
{
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

int NeededWidth(QPushButton* button)
{
  const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
  return icon + button->fontMetrics().horizontalAdvance(button->text());
}

}  // namespace

// The fixed-size buttons of the Monitor panels keep their labels readable under
// the application style sheet, whose general button padding is wider than they are.
TEST(MonitorPanelButtons, LabelsFitUnderTheApplicationStyleSheet)
{
  const ApplicationStyleSheet sheet;

  HooksWidget hooks;
  ZMQConnectionWidget connection;
  auto* connect = connection.findChild<QPushButton*>("buttonConnect");
  ASSERT_NE(connect, nullptr);
  connect->setText("Disconnect");  // the longer of its two labels
  hooks.show();
  connection.show();
  for (QPushButton* button : {hooks.findChild<QPushButton*>("buttonContinue"),
                              hooks.findChild<QPushButton*>("buttonSuccess"),
                              hooks.findChild<QPushButton*>("buttonFailure"), connect}) {
    ASSERT_NE(button, nullptr);
    button->ensurePolished();
    EXPECT_GE(ContentWidth(button), NeededWidth(button))
        << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" at width "
        << button->maximumWidth();
  }
}
