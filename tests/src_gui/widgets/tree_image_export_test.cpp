/*
 * Exports small graphics scenes to SVG, PNG and JPG files in a temporary folder and reads them
 * back with Qt to check size, framing, colours and format. ExportTreeImage is given a path,
 * SaveTreeImage takes one from a file dialog that the test fills in, and TreeImageRenderSize is
 * checked as plain arithmetic. The path of the last successful export is kept in QSettings, which
 * outlives a single test, so the fixture removes it before each of its tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "../message_capture.h"
#include "modal_dialog_driver.h"
#include "bt_graphics/BtViewStyle.h"
#include "widgets/tree_image_export.h"

namespace {

// The value under this key is the full path of the exported file, not just its folder.
constexpr auto kSaveDirKey = "GraphicsWidget::saveDir";

// A canvas whose items span exactly 400 x 300 units.
class TreeImageExportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(_dir.isValid());
    QSettings().remove(kSaveDirKey);
    // Without a pen the bounding rectangle is exactly the one given; an outline would widen it.
    // The origin away from zero shows that the frame follows the items.
    auto* box = _scene.addRect(QRectF(-50, 20, 400, 300), QPen(Qt::NoPen), QBrush(Qt::yellow));
    box->setZValue(1);
  }

  QString path(const QString& name) const { return _dir.filePath(name); }

  QTemporaryDir _dir;
  QGraphicsScene _scene;
};

TEST_F(TreeImageExportTest, RasterImagesAreThreeTimesTheItemsSize)
{
  for (const QString name : {"tree.png", "tree.jpg"}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(ExportTreeImage(nullptr, _scene, path(name)));
    const QImage image(path(name));
    EXPECT_EQ(image.size(), QSize(1200, 900));
    EXPECT_EQ(QSettings().value(kSaveDirKey).toString(), path(name));
  }
}

TEST_F(TreeImageExportTest, SvgHasTheItemsSizeAndDoesNotTouchTheScene)
{
  _scene.items().first()->setSelected(true);
  // No scene rectangle is set, so Qt grows this one from the items and never shrinks it: a helper
  // item placed outside the box during the export would still show here after its removal.
  const QRectF sceneRect = _scene.sceneRect();
  ASSERT_TRUE(ExportTreeImage(nullptr, _scene, path("tree.svg")));

  QSvgRenderer renderer(path("tree.svg"));
  ASSERT_TRUE(renderer.isValid());
  // The generator states its size in millimetres, so the view box carries the units.
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 400, 300));
  EXPECT_EQ(_scene.sceneRect(), sceneRect);
  EXPECT_EQ(_scene.items().size(), 1);
}

// The canvas of a tab has a scene rectangle far larger than its items: both
// formats hold the items alone, on the theme's background.
TEST(TreeImageFrame, SvgIsFramedAsRasterImages)
{
  QTemporaryDir dir;
  QGraphicsScene scene;
  // Were this rectangle exported instead of the items, 5000 units would share 400 pixels, each box
  // would be 1.6 pixels wide, and the corner samples below would miss the yellow.
  scene.setSceneRect(-2000, -2000, 5000, 5000);
  scene.addRect(QRectF(0, 0, 20, 20), QPen(Qt::NoPen), QBrush(Qt::yellow));
  scene.addRect(QRectF(380, 280, 20, 20), QPen(Qt::NoPen), QBrush(Qt::yellow));
  const QColor background = BtGraphics::defaultViewStyle().BackgroundColor;
  for (const QString name : {"tree.svg", "tree.png"}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(ExportTreeImage(nullptr, scene, dir.filePath(name)));
    QImage image(400, 300, QImage::Format_ARGB32);
    // Starting transparent means that the background colour sampled below can only come from the
    // SVG itself.
    image.fill(Qt::transparent);
    if (name.endsWith("svg")) {
      QPainter painter(&image);
      QSvgRenderer(dir.filePath(name)).render(&painter);
    } else {
      image = QImage(dir.filePath(name)).scaled(400, 300);
    }
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(395, 295), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(200, 150), background);
  }
}

TEST_F(TreeImageExportTest, NameWithoutSuffixBecomesSvg)
{
  ASSERT_TRUE(ExportTreeImage(nullptr, _scene, path("tree")));
  EXPECT_TRUE(QSvgRenderer(path("tree.svg")).isValid());
  EXPECT_FALSE(QFileInfo::exists(path("tree")));
  EXPECT_EQ(QSettings().value(kSaveDirKey).toString(), path("tree.svg"));
}

// The camera button's dialog: a name without suffix takes the type chosen in
// the dialog, a typed suffix wins over it.
TEST_F(TreeImageExportTest, TheChosenTypeCompletesANameWithoutSuffix)
{
  QFile old(path("img1.svg"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  const auto kind = [](const QString& file) {
    return QSvgRenderer(file).isValid() ? QByteArray("svg") : QImageReader(file).format();
  };
  struct Case
  {
    QString filter;
    QString typed;
    QString written;
    QByteArray kind;
  };
  const Case cases[] = {
      {"PNG (*.png)", "img1", "img1.png", "png"},  // img1.svg is not asked about
      {"JPG (*.jpg)", "img2", "img2.jpg", "jpeg"},
      {"SVG (*.svg)", "img3", "img3.svg", "svg"},
      {"PNG (*.png)", "img4.svg", "img4.svg", "svg"},
      {"SVG (*.svg)", "img5.png", "img5.png", "png"},
  };
  QStringList expected = {"img1.svg"};
  for (const Case& c : cases) {
    SCOPED_TRACE((c.filter + " " + c.typed).toStdString());
    // The handler has to be in place before SaveTreeImage opens the dialog, and it runs while that
    // call is waiting.
    WhenModalShown<QFileDialog>([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->nameFilters(), (QStringList{"SVG (*.svg)", "PNG (*.png)", "JPG (*.jpg)"}));
      dialog->selectNameFilter(c.filter);
      // This is the object name of the line edit in Qt's own dialog; a native dialog has no such
      // child. The absolute path makes the dialog's current folder irrelevant.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path(c.typed));
      // accept() is protected in QFileDialog, so it is invoked by name.
      QMetaObject::invokeMethod(dialog, "accept");
      // A dialog left open would keep SaveTreeImage waiting; rejecting it turns a hang into failed
      // expectations.
      if (dialog->isVisible()) {  // a question was answered No
        dialog->reject();
      }
    });
    MessageCapture capture;
    SaveTreeImage(nullptr, _scene);
    EXPECT_TRUE(capture.texts().filter("already exists").isEmpty()) << capture.texts().join("\n").toStdString();
    EXPECT_EQ(kind(path(c.written)), c.kind);
    EXPECT_EQ(QSettings().value(kSaveDirKey).toString().toStdString(), path(c.written).toStdString());
    expected << c.written;
    expected.sort();
    // Comparing the whole folder also catches stray files, such as a second suffix added to
    // img4.svg.
    EXPECT_EQ(QDir(_dir.path()).entryList(QDir::Files).join(", ").toStdString(), expected.join(", ").toStdString());
  }
  QFile kept(path("img1.svg"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
}

// Exports that write nothing say so and leave the remembered path alone.
TEST_F(TreeImageExportTest, FailedExportWarnsAndKeepsTheLastPath)
{
  ASSERT_TRUE(ExportTreeImage(nullptr, _scene, path("last.png")));
  QGraphicsScene empty;
  struct Case
  {
    const char* what;
    QGraphicsScene* scene;
    QString file;
    QString reason;
  };
  const Case cases[] = {
      {"capital SVG has no image writer", &_scene, path("tree.SVG"), "no image of this format"},
      {"unknown raster format", &_scene, path("tree.xyz"), "no image of this format"},
      {"missing folder, raster", &_scene, path("missing/tree.png"), "the folder " + path("missing") + " does not exist"},
      {"missing folder, svg", &_scene, path("missing/tree.svg"), "the folder " + path("missing") + " does not exist"},
      {"empty canvas", &empty, path("empty.png"), "the canvas is empty"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    MessageCapture capture;
    EXPECT_FALSE(ExportTreeImage(nullptr, *test.scene, test.file));
    EXPECT_FALSE(QFileInfo::exists(test.file));
    const QStringList logged = capture.texts().filter("[headless]");
    ASSERT_EQ(logged.size(), 1) << capture.texts().join("\n").toStdString();
    EXPECT_TRUE(logged.first().contains(test.file)) << logged.first().toStdString();
    EXPECT_TRUE(logged.first().contains(test.reason)) << logged.first().toStdString();
    EXPECT_EQ(QSettings().value(kSaveDirKey).toString(), path("last.png"));
  }
}

TEST(TreeImageRenderSize, BoundsTheRasterAndFallsBackToASmallerScale)
{
  // An expected {} is the default, invalid QSize. The normal scale is six. For 4000 x 100 that
  // would be 24000 wide, so the scale drops to 16384 / 4000 = 4.096 and the height of 409.6 is cut
  // to 409. For 10000 x 10000 the side bound alone would still allow 16384 x 16384, so the pixel
  // count decides. For 1000000 x 1 a scale of about 0.016 leaves a height of zero.
  const struct
  {
    QSize items;
    QSize expected;
  } cases[] = {
      {{400, 300}, {2400, 1800}},
      {{0, 300}, {}},
      {{4000, 100}, {16384, 409}},        // one side at the bound
      {{10000, 10000}, {8192, 8192}},     // the pixel count at the bound
      {{1000000, 1}, {}},                 // nothing visible is left
  };
  for (const auto& test : cases) {
    EXPECT_EQ(TreeImageRenderSize(test.items), test.expected)
        << test.items.width() << "x" << test.items.height();
  }
}

TEST(TreeImageRenderSize, LargeTreeStillExportsAtASmallerScale)
{
  QTemporaryDir dir;
  QGraphicsScene scene;
  scene.addRect(QRectF(0, 0, 12000, 1000), QPen(Qt::NoPen), QBrush(Qt::red));
  ASSERT_TRUE(ExportTreeImage(nullptr, scene, dir.filePath("large.png")));
  const QSize size = QImageReader(dir.filePath("large.png")).size();
  // The render width is bounded at 16384 and the file has half of it, just as 2400 x 1800 goes
  // with a 1200 x 900 image. The height is 1000 * 8192 / 12000 = 682.7, with a pixel of tolerance
  // for rounding.
  EXPECT_EQ(size.width(), 8192);
  EXPECT_NEAR(size.height(), 683, 1);
}

}  // namespace
