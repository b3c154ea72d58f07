// brix-setup: the window of the reader configuration tool.
//
//   brix-setup [--demo] [LABCHECK]
//
// --demo starts the simulated reader and offers it as COM1; what the session
// remembers (the window's state file, the last port found) then goes to a
// folder that is removed when the window closes, so a demo changes nothing.
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>

#include "SimReaderProcess.h"
#include "app/frmMain.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The same name as brix-cli: one per-user store and one port numbering.
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIX_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const bool bDemo = arguments.removeAll(QStringLiteral("--demo")) > 0;

    std::unique_ptr<QTemporaryDir> demoConfig;
    std::unique_ptr<SimReaderProcess> demoReader;
    if (bDemo) {
        demoConfig = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", demoConfig->path().toLocal8Bit());
        demoReader = std::make_unique<SimReaderProcess>();
        if (!demoReader->start()) {
            QMessageBox::critical(nullptr, QStringLiteral("Brix Dual Setup"),
                                  QStringLiteral("The simulated reader could not be started: %1\n"
                                                 "Build brix-sim with the project, or install the package.")
                                      .arg(demoReader->errorString()));
            return 1;
        }
        SimReaderProcess::exposePorts({demoReader.get()});
    }

    frmMain window(arguments);
    if (bDemo)
        window.ShowMsg(QStringLiteral("Demo reader on COM1 (%1): press AutoScan to find it.")
                           .arg(demoReader->portPath()));
    window.show();
    return app.exec();
}
