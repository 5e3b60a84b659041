#pragma once

#include <QPointer>

namespace BtGraphics {

class BtGraphicsScene;

// Makes bulk changes of a scene cheap: while the outermost guard of a scene
// lives, selection and focus are cleared and the item index is off; it is
// rebuilt once when that guard ends.
class BtSceneBatchGuard
{
public:
  explicit BtSceneBatchGuard(BtGraphicsScene* scene);
  ~BtSceneBatchGuard();

  BtSceneBatchGuard(const BtSceneBatchGuard&) = delete;
  BtSceneBatchGuard& operator=(const BtSceneBatchGuard&) = delete;

private:
  QPointer<BtGraphicsScene> _scene;
};

}  // namespace BtGraphics
