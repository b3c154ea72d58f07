// SPDX-License-Identifier: Apache-2.0
// brix-setup: the window of the reader configuration tool.
//
//   brix-setup [--demo] [--trace FILE] [LABCHECK]
//
// --demo starts the simulated reader and lists its port for this run only;
// what the window remembers (its state file, the last port found, the port
// numbers) then goes to a folder that is removed when the window closes, so a
// demo changes nothing.
#include <cstring>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include "app/frmMain.h"
#include "session/DemoReader.h"
#include "session/WireTrace.h"

namespace {

void NameApplication()
{
    // The same name as brix-cli: one per-user store and one port numbering.
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIX_VERSION));
}

const QCommandLineOption &DemoOption()
{
    static const QCommandLineOption demo(QStringLiteral("demo"),
                                         QStringLiteral("Start the simulated reader and list its port."));
    return demo;
}

const QCommandLineOption &TraceOption()
{
    static const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Record every byte to and from the reader, time-stamped, in FILE (replaced)."),
        QStringLiteral("FILE"));
    return trace;
}

/// The words the window itself reads (LABCHECK): the arguments without the
/// options of this program.
QStringList WindowArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    arguments.removeAll(QStringLiteral("--demo"));
    const qsizetype i = arguments.indexOf(QStringLiteral("--trace"));
    if (i >= 0)
        arguments.remove(i, qMin<qsizetype>(2, arguments.size() - i));
    arguments.removeIf([](const QString &a) { return a.startsWith(QLatin1String("--trace=")); });
    return arguments;
}

void DescribeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Configure Brix7 contactless card readers."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(DemoOption());
    parser.addOption(TraceOption());
}

// --help and --version answer on the terminal, without needing a display.
bool AsksHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (AsksHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        NameApplication();
        QCommandLineParser parser;
        DescribeOptions(parser);
        parser.process(app); // prints and exits
        return 0;
    }

    QApplication app(argc, argv);
    NameApplication();
    // The desktop finds the window's entry (BRIX_DESKTOP_ID.desktop), and
    // with it the icon, by this name; the window's own icon comes from the
    // same pictures.
    QGuiApplication::setDesktopFileName(QStringLiteral(BRIX_DESKTOP_ID));
    QIcon icon;
    for (const char *size : {"48", "256"})
        icon.addFile(QStringLiteral(":/icons/brix-setup-%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    QCommandLineParser parser;
    DescribeOptions(parser);
    parser.parse(QCoreApplication::arguments()); // other words are the window's: LABCHECK
    const bool bDemo = parser.isSet(DemoOption());
    const QStringList arguments = WindowArguments();
    // Open before the window builds its engine, so that all of its traffic is in it.
    WireTrace trace;
    QString szTraceError;
    if (parser.isSet(TraceOption())
        && !trace.open(parser.value(TraceOption()), QStringLiteral("brix-setup"), &szTraceError)) {
        QMessageBox::critical(nullptr, QStringLiteral("Brix Dual Setup"), szTraceError);
        return 1;
    }

    std::unique_ptr<DemoReader> demoReader;
    if (bDemo) {
        demoReader = std::make_unique<DemoReader>();
        if (!demoReader->start()) {
            QMessageBox::critical(nullptr, QStringLiteral("Brix Dual Setup"),
                                  QStringLiteral("The simulated reader could not be started: %1")
                                      .arg(demoReader->errorString()));
            return 1;
        }
    }

    frmMain window(arguments);
    if (bDemo)
        window.ShowMsg(QStringLiteral("Demo reader on %1 (%2): press AutoScan to find it.")
                           .arg(demoReader->portName(), demoReader->portPath()));
    if (trace.isOpen())
        window.ShowMsg(QStringLiteral("Recording the wire trace in %1").arg(parser.value(TraceOption())));
    window.show();
    return app.exec();
}
