/*
 * Saves a graphics scene as a vector or raster image. SaveTreeImage asks for a name and passes it
 * to ExportTreeImage, which checks the folder and calls WriteTreeImage to pick a writer by suffix.
 * The writers show nothing themselves: a failure comes back as a text, which ExportTreeImage puts
 * into its warning. The saved path goes to the settings, where the next SaveTreeImage starts.
 */
#include "widgets/tree_image_export.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSvgGenerator>

#include "bt_graphics/BtViewStyle.h"
#include "utils/utils.h"

namespace {

constexpr auto kSaveDirKey = "GraphicsWidget::saveDir";
constexpr auto kDefaultSuffix = "svg";
// Pixels per scene unit while rendering; writeRaster halves the result, so an unbounded export
// ends with 3 pixels per unit.
constexpr double kRenderScale = 6.0;
constexpr int kMaxRenderSide = 16384;
// At 4 bytes a pixel this bound keeps the rendered image within 256 MiB, the halved copy not
// counted.
constexpr double kMaxRenderPixels = 64.0 * 1024 * 1024;

virelle::Valid writeSvg(QGraphicsScene& scene, const QString& path, QSize size)
{
  QSvgGenerator generator;
  generator.setFileName(path);
  generator.setSize(size);
  generator.setViewBox(QRect(QPoint(0, 0), size));
  QPainter painter;
  if (!painter.begin(&generator)) {
    return virelle::Unexpected("the file cannot be opened for writing");
  }
  // framed as the raster images: the items alone, on the theme's background
  const QRectF target(QPointF(0, 0), size);
  painter.fillRect(target, BtGraphics::defaultViewStyle().BackgroundColor);
  scene.render(&painter, target, scene.itemsBoundingRect(), Qt::KeepAspectRatio);
  if (!painter.end()) {
    return virelle::Unexpected("the file could not be written");
  }
  return {};
}

virelle::Valid writeRaster(QGraphicsScene& scene, const QString& path, const QString& suffix,
                           QSize size)
{
  const QSize renderSize = TreeImageRenderSize(size);
  if (renderSize.isEmpty()) {
    return virelle::Unexpected("the canvas is empty");
  }
  QImage image(renderSize, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    return virelle::Unexpected("not enough memory for the image");
  }
  image.fill(BtGraphics::defaultViewStyle().BackgroundColor);
  {
    // The block ends the painter before the image is read for scaling.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), renderSize), scene.itemsBoundingRect(),
                 Qt::KeepAspectRatio);
  }
  // Items of 1000 by 500 units are rendered at 6000 by 3000 and saved at 3000 by 1500.
  const QImage scaled = image.scaledToWidth(renderSize.width() / 2, Qt::SmoothTransformation);
  if (!scaled.save(path, suffix.toUtf8().constData())) {
    return virelle::Unexpected("no image of this format can be written there");
  }
  return {};
}

}  // namespace

QSize TreeImageRenderSize(QSize itemsSize)
{
  if (itemsSize.isEmpty()) {
    return {};
  }
  const double width = itemsSize.width();
  const double height = itemsSize.height();
  // The tightest bound wins. For 4000 by 4000 units the candidates are 6, 4.096, 4.096 and 2.048,
  // so the pixel total decides and each side gets about 8192 pixels. One factor for both sides
  // keeps the proportions.
  const double scale =
      std::min({kRenderScale, kMaxRenderSide / width, kMaxRenderSide / height,
                std::sqrt(kMaxRenderPixels / (width * height))});
  // Below two pixels in width the halved image would be empty.
  const QSize size(int(std::floor(width * scale)), int(std::floor(height * scale)));
  // Items of 1 by 20000 units get the scale 0.8192: the width floors to 0 and the size returned is
  // empty, which writeRaster reports as an error.
  return size.width() < 2 || size.height() < 1 ? QSize() : size;
}

virelle::Valid WriteTreeImage(QGraphicsScene& scene, const QString& path)
{
  // Only the target size is rounded to whole units; both writers take the source rectangle
  // unrounded from the scene.
  const QSize size = scene.itemsBoundingRect().toRect().size();
  const QString suffix = QFileInfo(path).suffix();
  return suffix == "svg" ? writeSvg(scene, path, size) : writeRaster(scene, path, suffix, size);
}

bool ExportTreeImage(QWidget* parent, QGraphicsScene& scene, QString path)
{
  // Completed first, so that the format choice, the warning and the stored setting all use the
  // final name.
  path = WithSuffix(path, kDefaultSuffix, SuffixRule::IfNone);
  const QDir folder = QFileInfo(path).absoluteDir();
  // A missing folder is caught here because the writers could only give a general reason for it.
  const virelle::Valid written =
      folder.exists() ? WriteTreeImage(scene, path)
                      : virelle::Unexpected(QString("the folder %1 does not exist")
                                                .arg(QDir::toNativeSeparators(folder.path()))
                                                .toStdString());
  if (!written) {
    ShowWarning(parent, "Save image",
                QString("The image could not be saved to %1: %2.")
                    .arg(path, QString::fromStdString(written.error())));
    return false;
  }
  QSettings().setValue(kSaveDirKey, path);
  return true;
}

void SaveTreeImage(QWidget* parent, QGraphicsScene& scene)
{
  const QString start = QSettings().value(kSaveDirKey, QCoreApplication::applicationDirPath()).toString();
  const QString path = AskSaveFileName(parent, "Save image", start, "SVG (*.svg);;PNG (*.png);;JPG (*.jpg)",
                                       kDefaultSuffix, SuffixRule::IfNone);
  if (!path.isEmpty()) {
    ExportTreeImage(parent, scene, path);
  }
}
