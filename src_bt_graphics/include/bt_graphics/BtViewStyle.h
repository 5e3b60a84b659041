#pragma once

#include <QColor>

namespace BtGraphics {

// The background of a canvas view.
struct BtViewStyle
{
  QColor BackgroundColor = QColor(53, 53, 53);
  QColor FineGridColor = QColor(60, 60, 60);     // lines every 15 scene units
  QColor CoarseGridColor = QColor(25, 25, 25);   // lines every 150 scene units

  bool operator==(const BtViewStyle&) const = default;
};

// The process-wide view style that themes refill; views read it on every
// background repaint.
BtViewStyle& defaultViewStyle();

}  // namespace BtGraphics
