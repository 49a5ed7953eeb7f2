// The start-up baseline: a bare Widgets program with a frameless window of
// the program's size and the program's fonts loaded. Prints one line at its
// first frame and ends.

#include "first_frame.h"

#include "utils/fonts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    Fonts::loadAll();

    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1100, 750);
    window.show();
    new BenchProgram::FirstFrame(&window, [] {
        BenchProgram::report("first-frame");
        QCoreApplication::quit();
    });
    return app.exec();
}
