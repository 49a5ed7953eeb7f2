#include "app.h"
#include "program_start.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ProgramStart::prepareEnvironment();
    // The toolkit first; the program reads no command line.
    QApplication app(argc, argv);
    ProgramStart::prepare(app);

    App window;
    window.show();
    return app.exec();
}
