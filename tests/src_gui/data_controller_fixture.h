#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSignalSpy>
#include <QString>

#include <tinyxml2.h>

#include <virelle/bt_types.h>

#include "data_controller.h"
#include "message_capture.h"
#include "widgets/dialog_prompts.h"

// A data controller with the built-in models of version 4 and a receiver that
// switches formats at once, as the main window does when the mode agrees.
class DataControllerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    virelle::BTFormat = BT::ARBRX_4;
    switcher = QObject::connect(&controller, &DataController::formatChangeRequested, &controller,
                                &DataController::setFormat, Qt::DirectConnection);
    controller.init();
  }
  void TearDown() override { virelle::BTFormat = BT::ARBRX_4; }

  // The road of a tree file in the Editor: root and format, models, trees,
  // then each tree stored under (file path, key).
  bool load(const QByteArray& xml, const QString& filePath = "a.xml", bool force = true)
  {
    tinyxml2::XMLDocument doc;
    auto* root = controller.parseXMLData(xml, doc);
    if (!root) {
      return false;
    }
    if (auto* models = root->FirstChildElement("TreeNodesModel")) {
      if (!controller.loadModelFromXML(models, false, force)) {
        return false;
      }
    }
    DataController::TreesByKey trees;
    if (!controller.getTreesFromXml(root, trees)) {
      return false;
    }
    for (auto it = trees.begin(); it != trees.end(); ++it) {
      controller.insertTree(TreeID(filePath, it.key()), it.value());
    }
    return true;
  }

  // Only the <TreeNodesModel> of `xml`.
  bool loadModels(const QByteArray& xml, bool force)
  {
    tinyxml2::XMLDocument doc;
    auto* root = controller.parseXMLData(xml, doc);
    return root && controller.loadModelFromXML(root->FirstChildElement("TreeNodesModel"), false, force);
  }

  // The trees of `xml` by key, or nothing when getTreesFromXml fails.
  std::optional<DataController::TreesByKey> treesOf(const QByteArray& xml)
  {
    tinyxml2::XMLDocument doc;
    auto* root = controller.parseXMLData(xml, doc);
    DataController::TreesByKey trees;
    if (!root || !controller.getTreesFromXml(root, trees)) {
      return std::nullopt;
    }
    return trees;
  }

  static QStringList Strings(const QSignalSpy& spy, int argument = 0)
  {
    QStringList texts;
    for (const auto& call : spy) {
      texts << call.at(argument).toString();
    }
    return texts;
  }

  // the program's prompts: dialogs in a desktop run, headless answers otherwise
  DataController controller{nullptr, DialogPrompts::create(nullptr)};
  QMetaObject::Connection switcher;
};

// Exactly one message was logged, and it holds every fragment.
inline ::testing::AssertionResult OneMessageWith(const MessageCapture& capture, const QStringList& fragments)
{
  if (capture.messages().size() != 1) {
    return ::testing::AssertionFailure() << capture.messages().size() << " messages:\n"
                                         << capture.texts().join("\n").toStdString();
  }
  for (const QString& fragment : fragments) {
    if (!capture.messages()[0].second.contains(fragment)) {
      return ::testing::AssertionFailure() << capture.messages()[0].second.toStdString() << "\nlacks "
                                           << fragment.toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

// A v4 tree file from the inside of <root>.
inline QByteArray V4(const QByteArray& body)
{
  return "<root ARBRX_format=\"4\">" + body + "</root>";
}
