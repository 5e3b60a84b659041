#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QSvgRenderer>

namespace {

// A missing or broken image shows as an empty button or a blank splash,
// without any message: every image the window, the splash and the search bar
// name must be compiled in and readable.
TEST(ProgramImages, EveryNamedImageIsCompiledInAndReadable)
{
  for (const char* name : {":/resources/virelle2.png", ":/resources/sprout.png"}) {
    EXPECT_FALSE(QImage(name).isNull()) << name;
  }
  for (const char* name : {
           ":/resources/sprout_logo.svg",
           ":/resources/icons_svg/edit-mode.svg",
           ":/resources/icons_svg/monitor-mode.svg",
           ":/resources/icons_svg/log-green.svg",
           ":/resources/icons_svg/compact-mode.svg",
           ":/resources/icons_svg/magnifying-glass-green.svg",
           ":/resources/icons_svg/tree_horizontal_green.svg",
           ":/resources/icons_svg/tree_vertical_green.svg",
           ":/resources/icons_svg/question-mark-green.svg",
           ":/resources/icons_svg/gear_green.svg",
           ":/resources/icons_svg/magnifying-glass.svg",
           ":/resources/icons_svg/arrow_up.svg",
           ":/resources/icons_svg/arrow_down.svg",
           ":/resources/icons_svg/cross.svg",
       }) {
    EXPECT_TRUE(QSvgRenderer(QString(name)).isValid()) << name;
  }
}

}  // namespace
