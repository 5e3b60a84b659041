#pragma once

#include <QColor>

namespace BtGraphics {

// How a connection item is painted.
struct BtConnectionStyle
{
  QColor ConstructionColor = QColor(128, 128, 128);  // draft line and the end dots
  QColor NormalColor = QColor(0, 139, 139);
  QColor SelectedColor = QColor(100, 100, 100);
  QColor SelectedHaloColor = QColor(255, 165, 0);
  QColor HoveredColor = QColor(224, 255, 255);
  double LineWidth = 3.0;  // the halo is twice as wide
  double ConstructionLineWidth = 2.0;
  double PointDiameter = 10.0;

  bool operator==(const BtConnectionStyle&) const = default;
};

// The process-wide connection style that themes refill.
BtConnectionStyle& defaultConnectionStyle();

}  // namespace BtGraphics
