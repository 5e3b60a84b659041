#include "bt_graphics/BtConnectionStyle.h"
#include "bt_graphics/BtNodeStyle.h"
#include "bt_graphics/BtTypes.h"
#include "bt_graphics/BtViewStyle.h"

namespace BtGraphics {

namespace {

BtConnectionStyle connectionStyle;
BtViewStyle viewStyle;

// Signal arguments that may travel through queued connections are known by
// name from program start.
[[maybe_unused]] const bool metaTypesRegistered = [] {
  qRegisterMetaType<ConnectionId>("BtGraphics::ConnectionId");
  qRegisterMetaType<PortType>("BtGraphics::PortType");
  qRegisterMetaType<PortLayout>("BtGraphics::PortLayout");
  qRegisterMetaType<ClickedArea>("BtGraphics::ClickedArea");
  return true;
}();

}  // namespace

BtNodeStyle& defaultNodeStyle()
{
  static BtNodeStyle style;
  return style;
}

BtConnectionStyle& defaultConnectionStyle()
{
  return connectionStyle;
}

BtViewStyle& defaultViewStyle()
{
  return viewStyle;
}

}  // namespace BtGraphics
