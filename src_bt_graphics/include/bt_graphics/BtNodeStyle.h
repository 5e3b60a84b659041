#pragma once

#include <QColor>

namespace BtGraphics {

// How a node item is painted. Some fields are painted by nobody: themes fill
// them and copies keep them.
struct BtNodeStyle
{
  QColor DashedBoundaryColor = Qt::transparent;  // drawn only when not fully transparent
  QColor NormalBoundaryColor = QColor(255, 255, 255);
  QColor SelectedBoundaryColor = QColor(255, 165, 0);
  QColor GradientColor0 = QColor(128, 128, 128);
  QColor GradientColor1 = QColor(80, 80, 80);
  QColor GradientColor2 = QColor(64, 64, 64);
  QColor GradientColor3 = QColor(58, 58, 58);
  QColor ShadowColor = QColor(20, 20, 20);
  QColor FontColor = QColor(255, 255, 255);
  QColor FontColorFaded = QColor(128, 128, 128);
  QColor ConnectionPointColor = QColor(169, 169, 169);
  QColor FilledConnectionPointColor = QColor(0, 255, 255);
  QColor WarningColor = QColor(128, 128, 0);
  QColor ErrorColor = QColor(255, 0, 0);
  double PenWidth = 1.0;
  double HoveredPenWidth = 1.5;
  double ConnectionPointDiameter = 8.0;
  double Opacity = 0.8;

  bool operator==(const BtNodeStyle&) const = default;
};

// The process-wide node style that themes refill; created on the first call.
BtNodeStyle& defaultNodeStyle();

}  // namespace BtGraphics
