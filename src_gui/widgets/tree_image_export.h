#pragma once

#include <QSize>
#include <QString>

#include <virelle/expected.h>

class QGraphicsScene;
class QWidget;

// Writing a tree canvas to an image file: SVG as vector graphics, any other
// suffix as a raster image rendered larger and scaled down for smooth edges.
// Either way the image holds the items' bounding rectangle on the theme's
// background.

// The size in pixels at which a raster export renders items spanning
// `itemsSize` units: six times larger, or less when that would exceed the
// memory bound (a side of 16384 pixels, 64 Mi pixels in all). Empty when
// nothing can be rendered.
QSize TreeImageRenderSize(QSize itemsSize);

// Writes the scene's items to `path`; the format follows the suffix ("svg",
// case-sensitive, is vector graphics). The scene is not changed.
virelle::Valid WriteTreeImage(QGraphicsScene& scene, const QString& path);

// Appends ".svg" to a name without suffix, writes the image, warns with the
// reason when that fails (a missing folder is named as such) (only logged in a headless run) and remembers the
// path under "GraphicsWidget::saveDir" only on success. Returns whether the
// file was written.
bool ExportTreeImage(QWidget* parent, QGraphicsScene& scene, QString path);

// Asks for a file name, starting at the last exported file (default: the
// program's folder), and exports there; a name without suffix gets the one of
// the type chosen in the dialog. A cancelled dialog does nothing.
void SaveTreeImage(QWidget* parent, QGraphicsScene& scene);
