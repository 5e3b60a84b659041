// Opening a tree file through the Editor until its tab is shown, and saving it
// again, at 1,000 and 5,000 nodes; opening a file of 3,000 and 6,000 small trees.
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"
#include "data_controller.h"
#include "editor/editor_mode.h"
#include "view_controller.h"

namespace {

// A root Sequence over sequences of nine leaves each: `nodes` nodes in all
// (rounded to a multiple of ten, plus the root).
QByteArray TreeFile(int nodes)
{
  std::string text = "<root ARBRX_format=\"4\">\n<BehaviorTree ID=\"Main\">\n<Sequence name=\"top\">\n";
  for (int group = 0; group < nodes / 10; group++) {
    text += "<Sequence name=\"group" + std::to_string(group) + "\">\n";
    for (int leaf = 0; leaf < 9; leaf++) {
      text += "<Script name=\"leaf" + std::to_string(leaf) + "\" code=\"value := " + std::to_string(leaf) + "\"/>\n";
    }
    text += "</Sequence>\n";
  }
  text += "</Sequence>\n</BehaviorTree>\n</root>\n";
  return QByteArray::fromStdString(text);
}

// `trees` trees of three nodes each, the first one the main tree.
QByteArray ManyTreesFile(int trees)
{
  std::string text = "<root ARBRX_format=\"4\" main_tree_to_execute=\"Tree0\">\n";
  for (int tree = 0; tree < trees; tree++) {
    text += "<BehaviorTree ID=\"Tree" + std::to_string(tree) + "\">\n<Sequence>\n<Script code=\"x := " +
            std::to_string(tree) + "\"/>\n<AlwaysSuccess/>\n</Sequence>\n</BehaviorTree>\n";
  }
  text += "</root>\n";
  return QByteArray::fromStdString(text);
}

bool WriteFile(const QString& path, const QByteArray& text)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The Editor as the main window builds it, without the window around it.
struct EditorSetup
{
  EditorSetup()
  {
    data.init();
    views.init();
    views.setModeFlags(editor.flags());
    editor.init();
    editor.prepareToShow();
  }

  QWidget window;
  DataController data{&window};
  ViewController views{&data, &window};
  EditorMode editor{&data, &views, nullptr};
};

void BM_OpenShowAndSave(benchmark::State& state)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("tree.xml");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(TreeFile(static_cast<int>(state.range(0)))) < 0) {
    state.SkipWithError("cannot write the tree file");
    return;
  }
  file.close();

  EditorSetup setup;
  for (auto _ : state) {
    if (!setup.editor.openFile(path) || setup.views.currentTreeId().treeName != "Main") {
      state.SkipWithError("the tree was not shown");
      return;
    }
    QApplication::processEvents();  // the zoom queued by the load
    if (!setup.editor.saveTreeFile(path, path, false)) {
      state.SkipWithError("the save failed");
      return;
    }
    state.PauseTiming();
    setup.editor.clearProject(true, false);
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenShowAndSave)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_OpenManyTrees(benchmark::State& state)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("trees.xml");
  if (!WriteFile(path, ManyTreesFile(static_cast<int>(state.range(0))))) {
    state.SkipWithError("cannot write the tree file");
    return;
  }
  EditorSetup setup;
  for (auto _ : state) {
    if (!setup.editor.openFile(path)) {
      state.SkipWithError("the file did not open");
      return;
    }
    QApplication::processEvents();
    state.PauseTiming();
    setup.editor.clearProject(true, false);
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenManyTrees)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  PreferOffscreenPlatform();
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("VedeviraZidadera");
  QApplication::setApplicationName("Virelle2Bench");
  QSettings().clear();
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    reporter.printRatio("BM_OpenShowAndSave: 5000/1000", "BM_OpenShowAndSave/5000", "BM_OpenShowAndSave/1000",
                        "linear growth is 5.0; target <= 6.0");
    reporter.printRatio("BM_OpenManyTrees: 6000/3000", "BM_OpenManyTrees/6000", "BM_OpenManyTrees/3000",
                        "linear growth is 2.0; target <= 2.3");
  });
}
