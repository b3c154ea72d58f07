// SPDX-License-Identifier: Apache-2.0
// brix-sim: a Brix7 reader on a pseudo-terminal, for the demo and the tests.
// The first line on standard output is the device to open; after it, every
// line on standard input is a control command answered by one line.
#include <cstdio>
#include <memory>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "ExitSignals.h"
#include "PtyLink.h"
#include "SimControl.h"
#include "SimControlChannel.h"
#include "SimHidModule.h"
#include "SimOptions.h"
#include "SimReader.h"
#include "SimReplay.h"
#include "textenc/ControlNames.h"

namespace {

// Picks one of three ways to run and keeps it going until the event loop ends: the HID module, a
// simulated serial reader, or the replay of a trace. Both serial paths open a PtyLink, join it by
// signals to the object that answers, and add a control channel if the options ask for one. They
// print the device path last, when the port is open and the handlers are connected. The exit
// status is 2 for unusable arguments or an unusable trace and 1 when the pseudo-terminal cannot be
// opened.
constexpr int kUsageError = 2;

// Looks at the raw arguments because the choice falls before a parser exists; runHidModule gets
// the same list. Only "--hid" and "--hid=..." match, so "--hidden" does not.
bool wantsHid(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--hid") || argument.startsWith(QLatin1String("--hid=")))
            return true;
    }
    return false;
}

// Values stay text here; runSerialReader checks the baud rate. The default of 19200 lets the same
// conversion serve when the option is absent.
void addLineOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("baud"),
                      QStringLiteral("The reader's baud rate; it answers only a host at this speed (default 19200)."),
                      QStringLiteral("N"), QStringLiteral("19200")});
    parser.addOption({QStringLiteral("no-pace"), QStringLiteral("Send at once instead of at the byte time of the baud rate.")});
    parser.addOption({QStringLiteral("trace"), QStringLiteral("Print every block heard and sent on stderr.")});
    parser.addOption({QStringLiteral("replay"),
                      QStringLiteral("Answer as the reader of this wire trace (brix-cli --trace) did: each request "
                                     "gets its recorded reply after its recorded delay, at the traced baud rate. "
                                     "The reader options do not apply."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("replay-port"),
                      QStringLiteral("The port of the trace to replay (default: the first one that answered)."),
                      QStringLiteral("NAME")});
}

// Goes to stderr because standard output carries the device path and the control replies.
void trace(const char *direction, const QByteArray &bytes)
{
    std::fprintf(stderr, "brix-sim: %s %s\n", direction, qPrintable(textenc::bracketed(bytes)));
}

// Returns the exit status so that a caller can report and leave in one statement.
int usageError(const QString &why)
{
    std::fprintf(stderr, "brix-sim: %s\nTry brix-sim --help.\n", qPrintable(why));
    return kUsageError;
}

/// Carries bytes between the line and the reader, printing them when tracing.
void connectLine(PtyLink &link, SimReader &reader, bool tracing)
{
    // The lambdas hold references, so link and reader must live as long as events are delivered;
    // runSerialReader keeps both on its stack around exec(). A block is printed before it is
    // passed on, so a request shows ahead of a reply it sets off at once.
    QObject::connect(&link, &PtyLink::received, &reader, [&reader, tracing](const QByteArray &bytes) {
        if (tracing)
            trace("<-", bytes);
        reader.receive(bytes);
    });
    QObject::connect(&reader, &SimReader::output, &link, [&link, tracing](const QByteArray &bytes, int pauseMs) {
        // Printed when the reader hands the block over, so the time of the printed line does not
        // include pauseMs.
        if (tracing)
            trace("->", bytes);
        link.send(bytes, pauseMs);
    });
}

/// The control channel's "replay" command: "OK ANSWERED TOTAL" while the
/// host follows the trace, "ERR" and why once it left it.
QString replayState(const SimReplay &replay, const QString &szDiverged)
{
    // The reason doubles as the state: diverge always passes a non-empty text, so an empty one
    // means the host still follows the trace.
    if (!szDiverged.isEmpty())
        return QStringLiteral("ERR ") + szDiverged;
    // Three requests answered out of ten give "OK 3 10".
    return QStringLiteral("OK %1 %2").arg(replay.answered()).arg(replay.exchanges().size());
}

int runReplay(QCoreApplication &app, const QCommandLineParser &parser)
{
    SimReplay replay;
    QString why;
    // The trace is loaded before the port is opened, so a bad file ends the run without a device
    // ever appearing.
    if (!replay.load(parser.value(QStringLiteral("replay")), parser.value(QStringLiteral("replay-port")), &why))
        return usageError(why);
    PtyLink link;
    // The trace's times hold the bytes' time on the wire already, and the
    // replay checks each request's line speed itself.
    link.setBaud(0);
    link.setPaced(false);
    if (!link.open(&why)) {
        std::fprintf(stderr, "brix-sim: %s\n", qPrintable(why));
        return 1;
    }
    const bool tracing = parser.isSet(QStringLiteral("trace"));
    QObject::connect(&link, &PtyLink::received, &replay, [&](const QByteArray &bytes) {
        if (tracing)
            trace("<-", bytes);
        // The speed is read from the link as each block is delivered, so a host that changes its
        // baud rate between requests is judged by the current one.
        replay.receive(bytes, link.lineSpeed());
    });
    QObject::connect(&replay, &SimReplay::output, &link, [&link, tracing](const QByteArray &bytes, int pauseMs) {
        if (tracing)
            trace("->", bytes);
        link.send(bytes, pauseMs);
    });
    // Written by the diverged handler and read by the control channel's lambda. Both capture it by
    // reference, so it is declared ahead of the channel and lives until exec() has returned.
    QString szDiverged;
    QObject::connect(&replay, &SimReplay::diverged, &replay, [&szDiverged](const QString &szWhy) {
        szDiverged = szWhy;
        std::fprintf(stderr, "brix-sim: replay: %s; answering nothing more\n", qPrintable(szWhy));
    });
    // Stays empty unless the options ask for control; declared out here so that the channel
    // outlives the if block.
    std::unique_ptr<SimControlChannel> channel;
    if (simoptions::controlled(parser)) {
        channel = std::make_unique<SimControlChannel>([&](const QString &line) {
            if (line.trimmed() == QLatin1String("replay"))
                return replayState(replay, szDiverged);
            return QStringLiteral("ERR a replayed reader takes only the command replay");
        });
        // The end of the control channel ends the program, so a simulator does not linger after
        // the process that drove it.
        QObject::connect(channel.get(), &SimControlChannel::closed, &app, &QCoreApplication::quit);
    }
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &app, &QCoreApplication::quit);

    // Comes last because the reader of this line may open the device at once, and by now the
    // requests have a handler.
    SimControlChannel::printLine(link.slavePath().toLocal8Bit());
    return app.exec();
}

int runSerialReader(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Brix7 card reader on a pseudo-terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    simoptions::addFrontEndOptions(parser);
    addLineOptions(parser);
    simoptions::addReaderOptions(parser);
    // parse() leaves errors to the caller, where process() would print its own message and exit;
    // this way they get the same form and status as other usage errors.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    // Branches off before the reader options and the baud rate are examined, so even an invalid
    // --baud does not stop a replay.
    if (parser.isSet(QStringLiteral("replay")))
        return runReplay(app, parser);

    SimReader reader;
    QString why;
    if (!simoptions::applyReaderOptions(parser, reader, &why))
        return usageError(why);
    bool ok = false;
    const int baud = parser.value(QStringLiteral("baud")).toInt(&ok);
    // Text that is no whole number and rates below 50 are both refused: "fast" and "49" end here,
    // "50" passes.
    if (!ok || baud < 50)
        return usageError(QStringLiteral("--baud needs a rate in bits per second"));

    PtyLink link;
    link.setBaud(baud);
    link.setPaced(!parser.isSet(QStringLiteral("no-pace")));
    if (!link.open(&why)) {
        std::fprintf(stderr, "brix-sim: %s\n", qPrintable(why));
        return 1;
    }
    connectLine(link, reader, parser.isSet(QStringLiteral("trace")));

    SimControl control(reader);
    // Lets a control command change the line's rate while the host is connected.
    QObject::connect(&control, &SimControl::baudRequested, &link, &PtyLink::setBaud);
    // Queued, so a quit requested while a command executes waits for the event loop, after execute
    // has returned its reply to the channel.
    QObject::connect(&control, &SimControl::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    std::unique_ptr<SimControlChannel> channel;
    if (simoptions::controlled(parser)) {
        channel = std::make_unique<SimControlChannel>([&](const QString &line) {
            // The line's own times are the link's, not the reader's.
            if (line.trimmed() == QLatin1String("line-times"))
                return QStringLiteral("OK ") + link.takeLineTimes();
            return control.execute(line);
        });
        QObject::connect(channel.get(), &SimControlChannel::closed, &app, &QCoreApplication::quit);
    }
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &app, &QCoreApplication::quit);

    SimControlChannel::printLine(link.slavePath().toLocal8Bit());
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs before the application object exists and before either front end can create its
    // ExitSignals.
    ExitSignals::block();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brix-sim"));
    if (wantsHid(app.arguments()))
        return runHidModule(app, app.arguments());
    return runSerialReader(app);
}
