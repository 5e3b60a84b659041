/*
 * Lets tabs be dragged within a pane, between panes and onto the half of a pane that should split.
 * The filter on the tab bar posts copies of left-button events to the pane, whose mouseMoveEvent
 * starts a drag carrying the tab index. While the drag is over a pane, dragTabOver turns the
 * pointer position into a drop zone, keeps it in dropL, dropR, dropT and indexT, and shows it in
 * the overlay. A drop relies on the flags the last dragTabOver left. Reordering happens here;
 * splits, moves between panes, merges and tree drops are only requested by signal.
 */
#include "widgets/split_tab_widget.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>

#include "utils/tree_id_mime.h"

QByteArray TabIndexMimeData(int index)
{
  return QByteArray::number(index);
}

int TabIndexFromMimeData(const QByteArray& bytes)
{
  bool ok = false;
  const int index = bytes.toInt(&ok, 10);
  return ok ? index : 0;
}

TabDropZone TabDropZoneAt(QPoint pos, QSize paneSize, int tabBarHeight, int tabAtPos, bool acceptSplit,
                          bool onlyOwnTab)
{
  // A pane's only tab has nowhere to go within its own pane.
  if (onlyOwnTab) {
    return {};
  }
  // In a pane 400 wide with a bar 30 high, (250, 100) is the right half and x = 200 still the
  // left; y = 30 still belongs to the bar. Without acceptSplit the whole pane counts as the bar,
  // with index -1 away from the tabs.
  if (acceptSplit && pos.y() > tabBarHeight) {
    return {pos.x() > paneSize.width() / 2 ? TabDropZone::RIGHT_HALF : TabDropZone::LEFT_HALF, -1};
  }
  return {TabDropZone::TAB_BAR, tabAtPos};
}

QRect TabDropHighlight(TabDropZone zone, QSize paneSize, QSize tabBarSize, QRect tabRect)
{
  const int w = paneSize.width();
  const int h = paneSize.height();
  const int t = tabBarSize.height();
  switch (zone.kind) {
    case TabDropZone::RIGHT_HALF:
      // QRect includes both corner points: with a 400 x 300 pane and a bar 30 high this is (201,
      // 31) to (398, 298), and the left half is (1, 31) to (198, 298).
      return QRect(QPoint(w / 2 + 1, t + 1), QPoint(w - 2, h - 2));
    case TabDropZone::LEFT_HALF:
      return QRect(QPoint(1, t + 1), QPoint(w - w / 2 - 2, h - 2));
    case TabDropZone::TAB_BAR:
      return zone.index >= 0 ? tabRect.adjusted(-5, -5, 5, 5)
                             : QRect(QPoint(tabBarSize.width() - 6, 0), QPoint(w - 1, t + 4));
    case TabDropZone::NONE:
      break;
  }
  return {};
}

namespace {

// The pane whose tab bar started the drag; null for drags of trees or of
// other programs.
SplitTabWidget* sourcePane(const QDropEvent* event)
{
  const auto* source = qobject_cast<QWidget*>(event->source());
  return source ? qobject_cast<SplitTabWidget*>(source->parentWidget()) : nullptr;
}

}  // namespace

SplitTabWidget::SplitTabWidget(QWidget* parent) : QTabWidget(parent)
{
  setMinimumWidth(280);
  setAcceptDrops(true);
  setTabsClosable(true);
  tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  tabBar()->installEventFilter(this);
  initOverlay();
}

void SplitTabWidget::setMove_internal_tabs_ondemand(bool enable)
{
  if (_move_internal_tabs_ondemand != enable) {
    _move_internal_tabs_ondemand = enable;
    emit move_internal_tabs_ondemandChanged();
  }
}

void SplitTabWidget::setAcceptSplit(bool accept)
{
  if (_accept_split != accept) {
    _accept_split = accept;
    emit acceptSplitChanged();
  }
}

void SplitTabWidget::initOverlay()
{
  // a window of its own, so that it covers the canvas without taking input
  auto* overlay = new QDialog(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
  overlay->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QGridLayout(overlay);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* fill = new QWidget(overlay);
  fill->setStyleSheet("background-color: rgba(66, 133, 244, 80);");
  fill->setAutoFillBackground(true);
  layout->addWidget(fill);
  overlay->hide();
  _translucent_overlay = overlay;
}

int SplitTabWidget::tabAt(QPoint panePos) const
{
  return tabBar()->tabAt(tabBar()->mapFrom(this, panePos));
}

void SplitTabWidget::updateOverlay()
{
  TabDropZone zone;
  if (dropR) {
    zone.kind = TabDropZone::RIGHT_HALF;
  } else if (dropL) {
    zone.kind = TabDropZone::LEFT_HALF;
  } else if (dropT) {
    zone = {TabDropZone::TAB_BAR, indexT};
  }
  // tabRect is in tab bar coordinates, while the highlight is computed in the pane's.
  const QRect tabRect = indexT >= 0 ? tabBar()->tabRect(indexT).translated(tabBar()->pos()) : QRect();
  const QRect rect = TabDropHighlight(zone, size(), tabBar()->size(), tabRect);
  if (rect.isEmpty()) {
    _translucent_overlay->hide();
    return;
  }
  _translucent_overlay->setGeometry(rect.translated(mapToGlobal(QPoint(0, 0))));
  _translucent_overlay->showNormal();
  _translucent_overlay->repaint();
  _translucent_overlay->update();
}

void SplitTabWidget::clearDropZone()
{
  dropR = dropL = dropT = false;
  _translucent_overlay->hide();
}

bool SplitTabWidget::eventFilter(QObject* watched, QEvent* event)
{
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (watched != tabBar() || !mouse) {
    return QTabWidget::eventFilter(watched, event);
  }
  // A middle click on a tab closes it on release and is consumed here. A left release is not
  // copied to the pane, since buttons() no longer holds the left button then.
  if (mouse->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::MiddleButton) {
    const int index = tabBar()->tabAt(mouse->position().toPoint());
    if (index >= 0) {
      emit tabCloseRequested(index);
      return true;
    }
  } else if (mouse->buttons() == Qt::LeftButton) {
    // the pane's own handling runs after the tab bar has handled the event
    QCoreApplication::postEvent(this, new QMouseEvent(mouse->type(), mouse->position(), mouse->globalPosition(),
                                                      mouse->button(), mouse->buttons(), mouse->modifiers()));
  }
  return QTabWidget::eventFilter(watched, event);
}

void SplitTabWidget::mouseMoveEvent(QMouseEvent* event)
{
  // the position is the tab bar's, from the copies the filter posts
  const QPoint pos = event->position().toPoint();
  const int index = tabBar()->tabAt(pos);
  if (index < 0) {
    return;
  }
  // The tab bar is the drag's source, because sourcePane finds the pane as the parent of the
  // source.
  auto* drag = new QDrag(tabBar());
  auto* data = new QMimeData;
  data->setData(kTabIndexMimeType, TabIndexMimeData(index));
  drag->setMimeData(data);

  const QRect rect = tabBar()->tabRect(index);
  QPixmap tab(rect.size());
  tabBar()->render(&tab, QPoint(), QRegion(rect), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The tab is painted at 40% opacity on a transparent image; the painter's scope ends before
    // the image is converted.
    QPainter painter(&image);
    painter.setOpacity(0.4);
    painter.drawPixmap(0, 0, tab);
  }
  drag->setPixmap(QPixmap::fromImage(image));
  drag->setHotSpot(tabBar()->mapFromGlobal(mapToGlobal(pos)) - rect.topLeft());
  drag->exec(Qt::MoveAction);
}

void SplitTabWidget::dragEnterEvent(QDragEnterEvent* event)
{
  const QMimeData* data = event->mimeData();
  if (data->hasFormat(kTabIndexMimeType) || data->hasFormat(kTreeIdMimeType)) {
    event->acceptProposedAction();
  }
}

void SplitTabWidget::dragMoveEvent(QDragMoveEvent* event)
{
  SplitTabWidget* source = sourcePane(event);
  if (!source) {
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  // The const is cast away because dragTabOver may rewrite the index in the drag data.
  dragTabOver(source, event->position().toPoint(), const_cast<QMimeData*>(event->mimeData()));
}

void SplitTabWidget::dragTabOver(SplitTabWidget* source, QPoint pos, QMimeData* data)
{
  dropR = dropL = dropT = false;
  const TabDropZone zone =
      TabDropZoneAt(pos, size(), tabBar()->height(), tabAt(pos), _accept_split, source == this && count() == 1);
  if (zone.kind == TabDropZone::RIGHT_HALF) {
    dropR = true;
  } else if (zone.kind == TabDropZone::LEFT_HALF) {
    dropL = true;
  } else if (zone.kind == TabDropZone::TAB_BAR) {
    if (source == this && zone.index >= 0 && _move_internal_tabs_ondemand) {
      // Moves the tab during the drag. Dragging tab 0 over tab 2 calls moveTab(0, 2) and then
      // stores 2, so that the next step starts from where the tab is now; with the old index it
      // would move another tab.
      tabBar()->moveTab(TabIndexFromMimeData(data->data(kTabIndexMimeType)), zone.index);
      data->setData(kTabIndexMimeType, TabIndexMimeData(zone.index));
    } else {
      indexT = zone.index;
      dropT = true;
    }
  }
  updateOverlay();
}

void SplitTabWidget::dragLeaveEvent(QDragLeaveEvent*)
{
  clearDropZone();
}

void SplitTabWidget::dropEvent(QDropEvent* event)
{
  const QMimeData* data = event->mimeData();
  if (data->hasFormat(kTreeIdMimeType)) {
    emit treeShowRequested(this, TreeIdFromMimeData(data->data(kTreeIdMimeType)));
    event->ignore();
    return;
  }
  if (!data->hasFormat(kTabIndexMimeType)) {
    return;
  }
  SplitTabWidget* source = sourcePane(event);
  if (!source) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  dropTab(source, TabIndexFromMimeData(data->data(kTabIndexMimeType)), event->position().toPoint());
}

void SplitTabWidget::dropTab(SplitTabWidget* source, int index, QPoint pos)
{
  if (_accept_split && (dropL || dropR)) {
    emit splitRequested(dropL ? -1 : 1, index);
  } else {
    // -1 means no tab under the pointer: within this pane the tab goes to the end, so with 4 tabs
    // tab 1 gets moveTab(1, 3), while for another pane's tab the -1 is passed on in the signal.
    const int destination = tabAt(pos);
    if (source == this) {
      tabBar()->moveTab(index, destination < 0 ? count() - 1 : destination);
    } else {
      emit moveTabRequested(source, index, destination);
    }
  }
  clearDropZone();
}

void SplitTabWidget::tabRemoved(int)
{
  // QTabWidget calls this after the tab is gone, so 0 means the last tab has just left and the
  // pane is empty.
  if (count() == 0) {
    emit mergeRequested();
  }
}
