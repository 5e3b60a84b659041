/*
 * Provides the steps of program start as free functions that share no state of their own, so their
 * order lies with the caller. AnswerTextRequests() builds its own QCoreApplication and must run
 * before the program's application object exists; the screen, splash, plugin and window steps need
 * that object.
 */
#include "startup.h"

#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

#include "utils/plugins_registry.h"

void SetProgramIdentity()
{
  // The names and the format decide where a default-constructed QSettings keeps its file, so they
  // must be set before the first one.
  QCoreApplication::setOrganizationName("VedeviraZidadera");
  QCoreApplication::setApplicationName("Virelle2");
  QSettings::setDefaultFormat(QSettings::IniFormat);
}

void AnswerTextRequests(int argc, char** argv)
{
  static const QStringList requests = {"-h", "-?", "--help", "--help-all", "-v", "--version"};
  for (int i = 1; i < argc; ++i) {
    if (requests.contains(QString::fromLocal8Bit(argv[i]))) {
      // Needs no display, unlike a QGuiApplication, so the help also works in a text-only session.
      QCoreApplication app(argc, argv);
      QCommandLineParser parser;
      SetUpCommandLine(parser);
      parser.process(app);  // prints the help, or the error of an unknown option, and ends the process
      return;
    }
  }
}

QScreen* ScreenAt(QPoint position)
{
  QScreen* screen = QGuiApplication::screenAt(position);
  return screen ? screen : QGuiApplication::primaryScreen();
}

QPoint CenteredPosition(const QRect& area, const QRect& rect)
{
  // Only the size of rect counts: an area from 0 to 1919 and a width of 400 give 959 - 199 = 760.
  return {(area.left() + area.right()) / 2 - (rect.right() - rect.left()) / 2,
          (area.top() + area.bottom()) / 2 - (rect.bottom() - rect.top()) / 2};
}

void ShowSplash(QScreen* screen)
{
  QSplashScreen splash(QPixmap(":/resources/sprout.png"));
  splash.move(CenteredPosition(screen->availableGeometry(), splash.geometry()));
  splash.show();
  WaitForSplash(splash, std::chrono::seconds(2));
}

void WaitForSplash(const QWidget& splash, std::chrono::milliseconds duration)
{
  QElapsedTimer shown;
  shown.start();
  // A click on a splash screen hides it.
  while (shown.elapsed() < duration.count() && !splash.isHidden()) {
    // Lets the splash paint and receive that click while this function blocks.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // resumed after a signal
  }
}

void RegisterProgramPlugins()
{
  qInfo("[STARTUP] Registering plugins...");
  RegisterPlugins(QDir(QCoreApplication::applicationDirPath()));
  qInfo("[STARTUP] Plugins registered");
}

void PlaceMainWindow(QWidget& window, QScreen* screen)
{
  window.resize(1600, 800);
  window.move(CenteredPosition(screen->availableGeometry(), window.rect()));
  window.showNormal();
}

void ScheduleScreenshot(QWidget& window, const QString& path, int delay_ms)
{
  // With the window as context the timer is dropped if the window goes first, so the captured
  // reference stays valid; path is copied because this function has returned by then.
  QTimer::singleShot(delay_ms, &window, [&window, path] {
    if (window.grab().save(path)) {
      qInfo().noquote() << QString("Screenshot saved: \"%1\"").arg(path);
      QCoreApplication::exit(0);
    } else {
      qCritical().noquote() << QString("Failed to save screenshot: \"%1\"").arg(path);
      QCoreApplication::exit(1);
    }
  });
}
