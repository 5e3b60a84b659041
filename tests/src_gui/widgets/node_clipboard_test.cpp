/*
 * Checks the clipboard entry made for copied nodes and the offset at which it is pasted.
 * mimeData() writes the entry and snapshot() reads it back, while plainText() gives a readable
 * form of a single node. These keep no state between calls here, unlike nextPasteOffset(), which
 * remembers earlier pastes, so the order of the steps in the last test matters.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QUuid>

#include "../document_test_support.h"
#include "widgets/node_clipboard.h"

namespace {

constexpr auto kTreeA = "/trees/a.xml/A";
constexpr auto kTreeB = "/trees/b.xml/B";

TEST(NodeClipboardForm, CarriesTheSnapshotAFreshUidAndTheSource)
{
  QJsonObject snapshot{{"nodes", QJsonArray{QJsonObject{{"id", 7}}}}, {"layout", "vertical"}};
  // The non-ASCII path shows that the source is stored as UTF-8.
  const auto first = NodeClipboard::mimeData(snapshot, "/trees/ä.xml/Ünicode");
  const auto second = NodeClipboard::mimeData(snapshot, kTreeA);

  EXPECT_EQ(first->data("nodedata"), QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
  EXPECT_EQ(QString::fromUtf8(first->data("source")), "/trees/ä.xml/Ünicode");
  const QString uid = QString::fromUtf8(first->data("uid"));
  // A UUID in text form has 36 characters, and the braces make 38.
  EXPECT_EQ(uid.size(), 38);
  EXPECT_TRUE(uid.startsWith('{') && uid.endsWith('}'));
  EXPECT_FALSE(QUuid::fromString(uid).isNull());
  // Every copy gets its own uid, even of an equal snapshot. The paste offsets rely on this to tell
  // a new copy from a repeated paste.
  EXPECT_NE(first->data("uid"), second->data("uid"));
  // the program reads only its own formats; the text is added by the tab
  EXPECT_FALSE(first->hasText());

  // what the program reads back
  EXPECT_EQ(NodeClipboard::snapshot(first.get()), snapshot);
}

TEST(NodeClipboardForm, OnlyNodeDataIsPastedAndAnythingButAnObjectIsEmpty)
{
  QMimeData text;
  text.setText("Act");
  // No value means there is nothing to paste, which differs from the empty object returned below
  // for node data that cannot be used.
  EXPECT_FALSE(NodeClipboard::snapshot(&text).has_value());
  EXPECT_FALSE(NodeClipboard::snapshot(nullptr).has_value());

  // "[1, 2]" is valid JSON but not an object, so it ends up like the malformed and the empty body.
  for (const QByteArray& body : {QByteArray("not json"), QByteArray("[1, 2]"), QByteArray()}) {
    SCOPED_TRACE(body.toStdString());
    QMimeData data;
    data.setData("nodedata", body);
    EXPECT_EQ(NodeClipboard::snapshot(&data), QJsonObject());
  }
}

TEST(NodeClipboardForm, PlainTextNamesTheNodeAndItsModelWhenTheyDiffer)
{
  const auto model = MakeModel("MoveBase", BT::NodeType::ACTION);
  const struct
  {
    std::string name;
    QString text;
  } cases[] = {
      {"MoveBase", "MoveBase"},
      {"go home", "go home [MoveBase]"},
      {"", " [MoveBase]"},
  };
  for (const auto& test : cases) {
    virelle::NodeInstance node(model);
    node.instance_name = test.name;
    EXPECT_EQ(NodeClipboard::plainText(node), test.text);
  }
}

// An entry as another run of the program, or another tab, would leave it.
std::unique_ptr<QMimeData> Entry(const QString& source, bool withUid = true)
{
  auto data = NodeClipboard::mimeData(QJsonObject(), source);
  if (!withUid) {
    data->removeFormat("uid");
  }
  return data;
}

TEST(NodeClipboardOffsets, RepeatedPastesOfOneEntryMoveOnPerDestination)
{
  // One clipboard serves all steps, since each expected offset depends on the pastes before it.
  NodeClipboard clipboard;
  const auto fromA = Entry(kTreeA);
  const auto againFromA = Entry(kTreeA);
  // Its source is tree B but it is pasted into C. A first paste away from the source would
  // normally give {0, 0}; here the missing uid equals the null uid that C starts with, so it
  // counts as a repeat and gives {50, 50}.
  const auto noUid = Entry(kTreeB, false);
  const struct
  {
    const char* what;
    const QMimeData* entry;
    const char* destination;
    QSizeF offset;
  } steps[] = {
      {"copied here: one step at once", fromA.get(), kTreeA, {50, 50}},
      {"same entry again", fromA.get(), kTreeA, {100, 100}},
      {"and again", fromA.get(), kTreeA, {150, 150}},
      {"into another tree: where it was copied", fromA.get(), kTreeB, {0, 0}},
      {"there again", fromA.get(), kTreeB, {50, 50}},
      {"a new copy starts over", againFromA.get(), kTreeA, {50, 50}},
      {"the other tree keeps its own count", fromA.get(), kTreeB, {100, 100}},
      {"no uid reads as the null uid of a new destination", noUid.get(), "/trees/c.xml/C", {50, 50}},
      {"and moves on like one entry", noUid.get(), "/trees/c.xml/C", {100, 100}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(clipboard.nextPasteOffset(step.entry, step.destination), step.offset);
  }
}

}  // namespace
