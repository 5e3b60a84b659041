/*
 * Checks the XML preview window through its label and its CodeEditor: what it shows, that typing
 * has no effect, how it closes and where it opens. The window keeps its geometry in QSettings, so
 * the fixture removes that key before a test starts. Previews made with new delete themselves
 * after close(), but through a deferred event, so the tests call DeleteLaterNow before they look
 * at the result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "editor/widgets/xmlpreview_dialog.h"
#include "widgets/code_editor.h"

namespace {

// Deferred deletes wait for an event loop, which a test body does not run. The null receiver means
// the pending ones of all objects are carried out.
void DeleteLaterNow()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class XMLPreviewDialogTest : public ::testing::Test
{
protected:
  void SetUp() override { QSettings().remove("XMLPreviewDialog::geometry"); }
};

TEST_F(XMLPreviewDialogTest, ShowsTheFileAndItsXmlReadOnlyAboveOtherWindows)
{
  // 231 characters in total, so the label has to wrap or it would force the window to be very
  // wide.
  const QString path = "/a/long/path/" + QString("folder/").repeated(30) + "tree.xml";
  auto* preview = new XMLPreviewDialog(path, nullptr);
  EXPECT_EQ(preview->windowTitle(), "XML preview");
  EXPECT_TRUE(preview->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(preview->testAttribute(Qt::WA_DeleteOnClose));
  auto* label = preview->findChild<QLabel*>();
  EXPECT_EQ(label->text(), path);
  EXPECT_TRUE(label->wordWrap());

  auto* editor = preview->findChild<CodeEditor*>();
  EXPECT_TRUE(editor->isReadOnly());
  EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(editor->wordWrapMode(), QTextOption::WordWrap);
  EXPECT_NE(editor->highlighter(), nullptr);
  preview->onSetXML("<root/>");
  preview->onSetXML("<root>\n  <BehaviorTree ID=\"Main\"/>\n</root>");
  // The second call must replace the text of the first, not append to it.
  EXPECT_EQ(editor->toPlainText(), "<root>\n  <BehaviorTree ID=\"Main\"/>\n</root>");

  preview->show();
  QTest::keyClicks(editor, "typed");
  EXPECT_FALSE(editor->toPlainText().contains("typed"));
  preview->close();
  DeleteLaterNow();
}

TEST_F(XMLPreviewDialogTest, ClosingAnnouncesItOnceAndDestroysTheWindow)
{
  // QPointer turns null when the window is destroyed, so the test can see the deletion without
  // touching freed memory.
  QPointer<XMLPreviewDialog> preview = new XMLPreviewDialog("a.xml", nullptr);
  QSignalSpy closed(preview.data(), &XMLPreviewDialog::closedEvent);
  preview->show();
  EXPECT_TRUE(preview->close());
  DeleteLaterNow();
  // Counted after the deletion, so a second signal sent while the window is destroyed would show
  // up too.
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(preview.isNull());
}

TEST_F(XMLPreviewDialogTest, FirstOpensLargeEnoughToReadAFile)
{
  // Lives on the stack and is not closed here, since delete-on-close would then try to delete a
  // stack object.
  XMLPreviewDialog preview("a.xml", nullptr);
  preview.show();
  auto* editor = preview.findChild<CodeEditor*>();
  const QFontMetrics metrics = editor->fontMetrics();
  const QSize text = editor->viewport()->size();
  // The viewport measured in characters: with an 'x' 8 pixels wide, 80 columns need at least 640
  // pixels.
  EXPECT_GE(text.width() / metrics.horizontalAdvance('x'), 80) << text.width();
  EXPECT_GE(text.height() / metrics.lineSpacing(), 25) << text.height();
  const QSize screen = preview.screen()->availableSize();
  EXPECT_LE(preview.width(), screen.width());
  EXPECT_LE(preview.height(), screen.height());
}

TEST_F(XMLPreviewDialogTest, OpensWhereThePreviousOneWasLeft)
{
  auto* first = new XMLPreviewDialog("a.xml", nullptr);
  first->show();
  first->setGeometry(140, 150, 500, 380);
  // Read back rather than taken from the numbers above, because the window system may adjust the
  // requested geometry.
  const QRect geometry = first->geometry();
  first->close();
  DeleteLaterNow();

  XMLPreviewDialog second("a.xml", nullptr);
  second.show();
  EXPECT_EQ(second.geometry(), geometry);
}

}  // namespace
