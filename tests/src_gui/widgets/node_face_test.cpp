#include <memory>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <bt_graphics/BtNodeItem.h>

#include "../shown_text.h"
#include "node_widget_test_support.h"
#include "utils/stylesheet.h"
#include "widgets/graphic_node_widget.h"
#include "widgets/node_face.h"

namespace {

using BtGraphics::ClickedArea;
using Part = NodeFace::Part;

// A face on an item of its own, painted with the dark theme's colours.
struct Face
{
  explicit Face(virelle::NodeInstance::Ptr instance)
  {
    EXPECT_TRUE(NodeFace::SetThemePalette("dark", ThemeJsonText("dark", ":/resources")));
    NodeFace::ReadSettings();
    face = new NodeFace(std::move(instance), &item);
    item.setContent(face);
  }

  // The first content point the face gives to a part.
  QPointF pointOf(Part part) const
  {
    for (int y = 0; y < face->contentSize().height(); ++y) {
      for (int x = 0; x < face->contentSize().width(); ++x) {
        if (face->hitAt(QPointF(x, y)).part == part) {
          return QPointF(x + 1, y + 1);
        }
      }
    }
    ADD_FAILURE() << "no such part";
    return {};
  }

  QImage paint(double scale) const
  {
    QImage image((QSizeF(face->contentSize()) * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    face->paintContent(&painter, scale);
    return image;
  }

  BtGraphics::BtNodeItem item{1};
  NodeFace* face = nullptr;  // the item's child
};

virelle::NodeInstance::Ptr Move(std::vector<std::string> values)
{
  auto instance = InstanceOf(MoveModel());
  instance->instance_name = "drive";
  instance->port_values = std::move(values);
  return instance;
}

// A SubTree node painted after a switch of format in the same run shows the
// remapping label of the new format, as one painted in a run that started in
// that format: faces of both kinds, from a format-3 start.
TEST(NodeFace, TheRemappingLabelFollowsTheFormatInForce)
{
  for (const auto options : {virelle::NodeModel::NoOption, virelle::NodeModel::SubtreePlus}) {
    QImage switched;
    QImage fresh;
    {
      ScopedFormat format(BT::ARBRX_3);
      ScopedSetting setting("Virelle::format", 3);
      Face before(InstanceOf(SubTreeModel(options)));
      ASSERT_FALSE(before.paint(1).isNull());
      // The switch as the main window makes it, with nothing restyled: the
      // next face is made as a tab opening makes it.
      virelle::BTFormat = BT::ARBRX_4;
      QSettings().setValue("Virelle::format", 4);
      BtGraphics::BtNodeItem item{2};
      auto* face = new NodeFace(InstanceOf(SubTreeModel(options)), &item);
      item.setContent(face);
      switched = QImage(QSizeF(face->contentSize()).toSize(), QImage::Format_RGB32);
      switched.fill(Qt::black);
      QPainter painter(&switched);
      face->paintContent(&painter, 1);
    }
    {
      ScopedFormat format(BT::ARBRX_4);
      ScopedSetting setting("Virelle::format", 4);
      Face started(InstanceOf(SubTreeModel(options)));
      fresh = started.paint(1);
    }
    EXPECT_EQ(switched, fresh) << options;
  }
}

TEST(NodeFace, PortValuesAreMarkedByTheEditorsRules)
{
  // goal: no type; speed: int; result: output; state: in/out
  const struct
  {
    std::vector<std::string> values;
    std::vector<bool> invalid;
  } cases[] = {
      {{"0;0", "3", "{out}", "{s}"}, {false, false, false, false}},
      {{"", "", "", ""}, {false, false, true, false}},           // empty: only an output wants an entry
      {{"x", "three", "{out}", "x"}, {false, true, false, false}},  // not an int
      {{"x", "3", "plain", "x"}, {false, false, true, false}},      // an output needs an entry
      {{"{a", "{b}", "{c}", "d}"}, {true, false, false, true}},     // unbalanced braces
  };
  for (const auto& test : cases) {
    Face node(Move(test.values));
    for (size_t i = 0; i < test.invalid.size(); i++) {
      EXPECT_EQ(node.face->isPortInvalid(i), test.invalid[i]) << test.values[0] << " port " << i;
    }
  }
}

TEST(NodeFace, LockedNodesAndSwitchedOffChecksShowValuesValidButAMismatchStays)
{
  Face node(Move({"x", "three", "plain", "x"}));
  ASSERT_TRUE(node.face->isPortInvalid(1));
  node.face->lock(true);
  EXPECT_FALSE(node.face->isPortInvalid(1));
  EXPECT_FALSE(node.face->isPortInvalid(2));
  node.face->setPortTypeMismatchError(0, "Type mismatch");
  EXPECT_TRUE(node.face->isPortInvalid(0));
  EXPECT_EQ(node.face->portTypeMismatchError(0), "Type mismatch");
  node.face->setPortTypeMismatchError(0, "");
  EXPECT_FALSE(node.face->isPortInvalid(0));
  node.face->setPortTypeMismatchError(9, "beyond the ports");  // ignored

  node.face->lock(false);
  ScopedSetting off("Settings::validate_ports", false);
  NodeFace::ReadSettings();
  node.face->onStyleUpdated();
  EXPECT_FALSE(node.face->isPortInvalid(1));
  NodeFace::ReadSettings();
}

TEST(NodeFace, HighlightLightsMatchingEntriesAndReadsTheOwnNameShortcut)
{
  Face node(Move({"{=}", "{goal}", "goal", "{state}"}));
  EXPECT_EQ(node.face->highlightPorts("{goal}"), 2);  // "{=}" is the port's own name
  EXPECT_TRUE(node.face->isPortHighlighted(0));
  EXPECT_TRUE(node.face->isPortHighlighted(1));
  EXPECT_FALSE(node.face->isPortHighlighted(2));
  EXPECT_EQ(node.face->highlightPorts(""), 0);
  EXPECT_FALSE(node.face->isPortHighlighted(0));
}

TEST(NodeFace, DoubleClicksAskToConfigureThePartUnderThePointer)
{
  using virelle::NodeAttribute;
  auto instance = Move({"a", "1", "{r}", "{s}"});
  instance->attributes[NodeAttribute::pre_successIf] = "ok";
  instance->attributes[NodeAttribute::post_onHalted] = "stop := true";
  Face node(instance);
  QSignalSpy config(node.face, &NodeFace::configRequested);
  const struct
  {
    Part part;
    ClickedArea area;
    int index;
  } cases[] = {
      {Part::PreConditions, ClickedArea::kPreConditions, 1},  // _successIf
      {Part::PostConditions, ClickedArea::kPostConditions, 2},  // _onHalted
      {Part::PortValue, ClickedArea::kNone, -1},
      {Part::None, ClickedArea::kNone, -1},
  };
  for (const auto& test : cases) {
    config.clear();
    const QPointF point = test.part == Part::None ? QPointF(1, 1) : node.pointOf(test.part);
    node.face->doubleClickContent(point);
    ASSERT_EQ(config.size(), 1);
    EXPECT_EQ(config[0][0].value<ClickedArea>(), test.area);
    EXPECT_EQ(config[0][1].toInt(), test.index);
  }
}

TEST(NodeFace, SubTreePortsAskForRemapsAndRootNeverAsks)
{
  auto subtree = InstanceOf(SubTreeModel());
  subtree->port_values = {"{x}"};
  Face remaps(subtree);
  QSignalSpy config(remaps.face, &NodeFace::configRequested);
  remaps.face->doubleClickContent(remaps.pointOf(Part::PortValue));
  ASSERT_EQ(config.size(), 1);
  EXPECT_EQ(config[0][0].value<ClickedArea>(), ClickedArea::kPortRemaps);

  Face root(InstanceOf(NodeModelOf("Root", BT::NodeType::CONTROL)));
  QSignalSpy none(root.face, &NodeFace::configRequested);
  root.face->doubleClickContent(QPointF(5, 5));
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(root.face->isLocked());
}

TEST(NodeFace, ItsSizeFollowsTheInstanceAndAnEditorOpensOverIt)
{
  Face node(Move({"a", "1", "{r}", "{s}"}));
  const QSize before = node.face->contentSize();
  EXPECT_EQ(node.item.geometry().size(), before + QSize(8, 8));  // the body around it, trees growing downwards
  QSignalSpy resized(node.face, &NodeFace::sizeChanged);
  node.face->loadState([&] {
    QJsonObject state = node.face->saveState();
    QJsonObject ports = state["_ports"].toObject();
    ports["goal"] = "a much longer value than before";
    state["_ports"] = ports;
    return state;
  }());
  EXPECT_GT(node.face->contentSize().width(), before.width());
  EXPECT_EQ(resized.size(), 1);

  NodeWidget* editor = node.face->openEditor(0);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(node.item.embeddedWidget(), editor);
  EXPECT_EQ(node.face->openEditor(1), editor);  // one editor per node
  node.face->closeEditor();
  EXPECT_EQ(node.face->editor(), nullptr);
  EXPECT_EQ(node.item.embeddedWidget(), nullptr);
}

// A name of megabytes, as a log may hold, is cut before it is measured or painted.
TEST(NodeFace, AHugeInstanceNameIsCutToABoundedWidth)
{
  auto bounded = Move({"a", "1", "{r}", "{s}"});
  bounded->instance_name = std::string(200, 'n') + "...";
  auto huge = Move({"a", "1", "{r}", "{s}"});
  huge->instance_name = std::string(50'000'000, 'n');
  Face shown(bounded);
  Face node(huge);
  EXPECT_LE(node.face->contentSize().width(), shown.face->contentSize().width());
  EXPECT_FALSE(node.paint(1.0).isNull());
}

// The texts come from the file and its models: markup in them shows as written.
TEST(NodeFace, ToolTipsNameTheCommentThePortAndTheValuesErrors)
{
  for (const std::string text : {"drives to the goal", kMarkupText}) {
    SCOPED_TRACE(text);
    auto instance = Move({"x", "three", "{r}", "{s}"});
    instance->attributes[virelle::NodeAttribute::comment] = text;
    instance->model->ports[0].description = text;
    Face node(instance);
    node.face->setPortTypeMismatchError(2, QString::fromStdString(text));
    const auto shownAt = [&node](QPointF pos) { return ShownToolTip(node.face->toolTipAt(pos)).toStdString(); };
    EXPECT_EQ(shownAt(node.pointOf(Part::Comment)), text);
    const QRect speed = node.face->portValueRect(1);
    EXPECT_EQ(shownAt(speed.center()), "Value cannot be converted to int");
    EXPECT_EQ(shownAt(node.face->portValueRect(2).center()), text);
    EXPECT_EQ(shownAt(node.face->portValueRect(0).center()), "");  // a valid value
    // the port's name left of its value
    EXPECT_EQ(shownAt(QPointF(node.face->portValueRect(0).left() - 8, node.face->portValueRect(0).center().y())), text);
  }
}

TEST(NodeFace, BelowReadableZoomOnlyShapesArePainted)
{
  Face node(Move({"a", "1", "{r}", "{s}"}));
  // The type label becomes a block of the model type's colour.
  const QColor type = ReadThemeColor(QString("white"));
  const auto countOf = [](const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        count += image.pixelColor(x, y) == color ? 1 : 0;
      }
    }
    return count;
  };
  const QImage far = node.paint(0.25);
  const QImage near = node.paint(1.0);
  const double farShare = double(countOf(far, type)) / (far.width() * far.height());
  const double nearShare = double(countOf(near, type)) / (near.width() * near.height());
  // text leaves most of its label dark, a block fills it
  EXPECT_GT(farShare, nearShare);
  EXPECT_GT(countOf(far, type), 0);
}

}  // namespace
