#pragma once

class QApplication;

// The program's start up to its window, callable from outside main() so that
// a measuring program can start exactly as the program does.
namespace ProgramStart {

// Before the application object: the event dispatcher.
void prepareEnvironment();
// After it: names, settings, the database service, the session stores, the
// fonts, the locale and the theme.
void prepare(QApplication &app);

} // namespace ProgramStart
