// brix-setup: the window of the reader configuration tool.
#include <QApplication>

#include "app/frmMain.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The same name as brix-cli: one per-user store and one port numbering.
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));

    frmMain window;
    window.show();
    return app.exec();
}
