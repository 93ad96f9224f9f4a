#include "browserengine.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    Form1 form;
    form.show();
    return app.exec();
}
