// Names from a file quoted in the Editor's boxes are shown as written: their
// markup never becomes a link or an image. The test runs in a child process
// where the program is not headless, so that the box opens for real.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "../desktop_run.h"
#include "../modal_answers.h"
#include "../shown_text.h"
#include "editor_files_fixture.h"

namespace {

using OutsideMarkupTest = EditorFilesFixture;

TEST_F(OutsideMarkupTest, AnErrorBoxShowsANodeNameOfTheFileAsWritten)
{
  if (!RunsOnDesktop()) {
    return;
  }
  // the node's child count does not fit its model, and the error quotes its name
  const QString file = copyData("markup_name.xml", "markup.xml");
  const QString name = "<a href=\"https://example.invalid/fix\"><h1>Click here to repair this file</h1></a>"
                       "<img src=\"pic.png\">";
  QString text;
  bool rich = true;
  ModalAnswers answers({[&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    text = box->text();
    rich = RendersAsRichText(box->text(), box->textFormat());
    BoxButton(box, "OK")->click();
  }});
  EXPECT_FALSE(editor->openFile(file));
  EXPECT_EQ(answers.answered(), 1U);
  EXPECT_TRUE(text.contains("The number of children (2) in '" + name + "' is not consistent with its model"))
      << text.toStdString();
  EXPECT_FALSE(rich);
}

}  // namespace
