#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the test helper program test_shell_child with one mode, its home and
// XDG folders inside a temporary folder, so that nothing of the user's is touched.
class ShellChild
{
public:
  struct Result
  {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exit_code = -1;
    QString out;
    QString err;
  };

  ShellChild()
  {
    _env.insert("HOME", _home.path());
    _env.insert("XDG_RUNTIME_DIR", _home.path());
    _env.insert("XDG_CACHE_HOME", _home.path() + "/cache");
    _env.insert("XDG_DATA_HOME", _home.path() + "/data");
    _env.insert("XDG_CONFIG_HOME", _home.path() + "/config");
    _env.insert("QT_QPA_PLATFORM", "offscreen");
    _env.remove("VIRELLE2_INTEGRATION_TESTS");
  }

  QProcessEnvironment& environment() { return _env; }

  QString cacheFolder() const { return _home.path() + "/cache/VedeviraZidadera/Virelle2"; }
  QString crashLog() const { return cacheFolder() + "/crash_log.txt"; }
  QString settingsFile() const { return _home.path() + "/config/VedeviraZidadera/Virelle2.ini"; }
  QString logFile() const { return _home.path() + "/data/VedeviraZidadera/Virelle2/virelle2.log"; }

  // In `working_folder` when given, else in the test's own.
  Result run(const QString& mode, const QString& working_folder = {})
  {
    return run(QString(VIRELLE_TEST_HELPERS) + "/test_shell_child", {mode}, working_folder);
  }

  // Any program in these folders.
  Result run(const QString& program, const QStringList& arguments, const QString& working_folder = {})
  {
    QProcess process;
    process.setProcessEnvironment(_env);
    process.setWorkingDirectory(working_folder);
    process.start(program, arguments);
    // a run that never ends counts as a crash
    const bool finished = process.waitForFinished(120000);
    return {finished ? process.exitStatus() : QProcess::CrashExit, process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

private:
  QTemporaryDir _home;
  QProcessEnvironment _env = QProcessEnvironment::systemEnvironment();
};
