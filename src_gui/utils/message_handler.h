#pragma once

#include <QString>
#include <QtMessageHandler>

// The program's Qt message handler (install with qInstallMessageHandler before
// the application object exists). Every message goes to standard error; all but
// debug messages are also appended, with level and date, to "virelle2.log" in
// the application's local data folder. A fatal message then aborts.
// Safe on any thread: each call opens, appends to and closes the file itself.
void debugHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
