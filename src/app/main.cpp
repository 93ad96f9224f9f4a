#include "browserengine.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VASK_VERSION));
    // Ties the window to the menu entry, so that its icon is the window's.
    QGuiApplication::setDesktopFileName(QStringLiteral("vask"));
    Form1 form;
    form.show();
    return app.exec();
}
