#pragma once

#include <QByteArray>
#include <QRect>
#include <QTabWidget>

#include "utils/definitions.h"

class QMimeData;

// The drag form of a tab: its index in the source pane as decimal ASCII.
inline constexpr const char* kTabIndexMimeType = "virelle/tab_index";

QByteArray TabIndexMimeData(int index);
// Bytes that do not form an int give 0.
int TabIndexFromMimeData(const QByteArray& bytes);

// Where a tab dragged over a pane would go.
struct TabDropZone
{
  enum Kind
  {
    NONE,
    LEFT_HALF,   // split, the new pane on the left
    RIGHT_HALF,  // split, the new pane on the right
    TAB_BAR,     // into the tab bar before `index`, or after the last tab for -1
  };
  Kind kind = NONE;
  int index = -1;

  friend bool operator==(const TabDropZone&, const TabDropZone&) = default;
};

// The zone at `pos` (pane coordinates) of a pane of `paneSize` whose tab bar
// is `tabBarHeight` high; `tabAtPos` is the tab under `pos` or -1.
// `onlyOwnTab`: the dragged tab is the pane's only one, which never moves.
TabDropZone TabDropZoneAt(QPoint pos, QSize paneSize, int tabBarHeight, int tabAtPos, bool acceptSplit,
                          bool onlyOwnTab);

// The highlighted rectangle of a zone in pane coordinates; empty for NONE.
// `tabRect` is the rectangle of the zone's tab in pane coordinates.
QRect TabDropHighlight(TabDropZone zone, QSize paneSize, QSize tabBarSize, QRect tabRect);

// One pane of the split view: a tab widget of tree tabs whose tabs can be
// dragged to reorder them, move them to the other pane or split the pane, and
// that takes trees dragged from the project panel. It only asks; the split
// view carries the requests out.
class SplitTabWidget : public QTabWidget
{
  Q_OBJECT
  Q_PROPERTY(bool move_internal_tabs_ondemand READ move_internal_tabs_ondemand WRITE
                 setMove_internal_tabs_ondemand NOTIFY move_internal_tabs_ondemandChanged)
  Q_PROPERTY(bool accept_split READ acceptSplit WRITE setAcceptSplit NOTIFY acceptSplitChanged)

public:
  explicit SplitTabWidget(QWidget* parent = nullptr);

  bool move_internal_tabs_ondemand() const { return _move_internal_tabs_ondemand; }
  void setMove_internal_tabs_ondemand(bool enable);
  bool acceptSplit() const { return _accept_split; }
  void setAcceptSplit(bool accept);

  // A tab of `source` is dragged over `pos` (pane coordinates): updates the
  // pending zone and its highlight, or reorders at once when live reordering
  // is on (then `data` gets the new index).
  void dragTabOver(SplitTabWidget* source, QPoint pos, QMimeData* data);
  // Tab `index` of `source` is dropped at `pos` on the pending zone.
  void dropTab(SplitTabWidget* source, int index, QPoint pos);

  const QWidget* dropHighlight() const { return _translucent_overlay; }

signals:
  void splitRequested(int mode, int tab);
  void mergeRequested();
  void moveTabRequested(SplitTabWidget* source, int sourceIndex, int index);
  void move_internal_tabs_ondemandChanged();
  void acceptSplitChanged();
  void treeShowRequested(SplitTabWidget* self, TreeID treeID);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void tabRemoved(int index) override;

private:
  void initOverlay();
  void updateOverlay();
  void clearDropZone();
  int tabAt(QPoint panePos) const;

  bool dropR = false;
  bool dropL = false;
  bool dropT = false;
  int indexT = -1;
  QWidget* _translucent_overlay = nullptr;
  bool _move_internal_tabs_ondemand = false;
  bool _accept_split = true;
};
