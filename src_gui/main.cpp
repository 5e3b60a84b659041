/*
 * Start-up is a shared template instantiated for MainWindow; its result is the exit code.
 */
#include "mainwindow.h"
#include "startup.h"

int main(int argc, char** argv)
{
  return RunProgram<MainWindow>(argc, argv);
}
