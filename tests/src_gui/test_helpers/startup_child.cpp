// The program's start-up around a stand-in main window that logs what start-up
// asks of it, for the start-up tests.
#include <QDebug>
#include <QWidget>

#include "startup.h"

namespace {

class StandInWindow : public QWidget
{
public:
  explicit StandInWindow(QWidget* parent) : QWidget(parent) {}

  void switchMode(const QString& name) { qInfo().noquote() << "switchMode" << name; }
  void openFile(const QString& path) { qInfo().noquote() << "openFile" << path; }
};

}  // namespace

int main(int argc, char** argv)
{
  return RunProgram<StandInWindow>(argc, argv);
}
