/*
 * Checks the colour swatch button by reading pixels from a grab of the widget, by counting its
 * change signals and by driving the colour dialog it opens. The dialog test arms a handler first
 * and then clicks, because the click returns after the dialog has closed.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QImage>
#include <QSignalSpy>

#include "modal_dialog_driver.h"
#include "widgets/color_selector_widget.h"

namespace {

QImage Painted(ColorSelectorWidget& swatch)
{
  // Grabbing renders the widget into a pixmap without a window on screen, so the painting tests
  // need no shown swatch.
  return swatch.grab().toImage();
}

const QColor kOutline("#333333");
const QColor kGrey(192, 192, 192);

}  // namespace

TEST(ColorSelectorWidget, SetColorAnnouncesEveryCallAndRepaints)
{
  ColorSelectorWidget swatch;
  EXPECT_TRUE(swatch.isFlat());
  EXPECT_EQ(swatch.color(), QColor(Qt::transparent));

  QSignalSpy spy(&swatch, &ColorSelectorWidget::colorChanged);
  swatch.setColor(Qt::red);
  // The same colour a second time still has to be announced, hence the count of two.
  swatch.setColor(Qt::red);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(swatch.color(), QColor(Qt::red));
  EXPECT_EQ(swatch.styleSheet(), "border: 1px solid #333333;");
}

TEST(ColorSelectorWidget, PaintsTheColourInsideAnOutlineAndACheckerboardUnderTransparency)
{
  ColorSelectorWidget swatch;
  // The pixel positions below are worked out for this size: the outline lies at 0 and 22, the
  // colour fills 1 to 21.
  swatch.setFixedSize(24, 24);

  swatch.setColor(Qt::red);
  QImage image = Painted(swatch);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(21, 21), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(0, 0), kOutline);
  EXPECT_EQ(image.pixelColor(22, 10), kOutline);  // the outline ends at width - 2
  EXPECT_EQ(image.pixelColor(10, 22), kOutline);

  // 4-pixel squares in widget coordinates: grey where x / 4 and y / 4 differ in parity.
  swatch.setColor(Qt::transparent);
  image = Painted(swatch);
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(5, 2), kGrey);
  EXPECT_EQ(image.pixelColor(2, 5), kGrey);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  // 9 / 4 is 2 and 5 / 4 is 1, one even and one odd, so the square is grey; at (5, 5) both give 1
  // and it is white.
  EXPECT_EQ(image.pixelColor(9, 5), kGrey);

  // Half-transparent red shows the squares through it.
  swatch.setColor(QColor(255, 0, 0, 128));
  image = Painted(swatch);
  // Over white the blend is about (255, 127, 127), over grey about (224, 96, 96): the squares stay
  // apart and red still leads.
  EXPECT_NE(image.pixelColor(2, 2), image.pixelColor(5, 2));
  EXPECT_GT(image.pixelColor(2, 2).red(), image.pixelColor(2, 2).green());
}

TEST(ColorSelectorWidget, TheDialogIsFollowedLiveAndCancellingRestoresTheColour)
{
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    ColorSelectorWidget swatch;
    swatch.setColor(Qt::blue);
    QList<QColor> seen;
    QObject::connect(&swatch, &ColorSelectorWidget::colorChanged, [&] { seen << swatch.color(); });

    WhenModalShown<QColorDialog>([&](QColorDialog* dialog) {
      EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
      EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
      EXPECT_EQ(dialog->currentColor(), QColor(Qt::blue));
      dialog->setCurrentColor(Qt::red);
      dialog->setCurrentColor(Qt::green);
      accept ? dialog->accept() : dialog->reject();
    });
    swatch.click();

    const QList<QColor> live = {QColor(Qt::red), QColor(Qt::green)};
    // Cancelling is announced too, so the list then reads red, green, blue: both live changes and
    // the return to the starting colour.
    EXPECT_EQ(seen, accept ? live : live + QList<QColor>{QColor(Qt::blue)});
    EXPECT_EQ(swatch.color(), accept ? QColor(Qt::green) : QColor(Qt::blue));
  }
}
