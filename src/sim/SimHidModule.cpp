// SPDX-License-Identifier: Apache-2.0
#include "SimHidModule.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include "ExitSignals.h"
#include "HidDataPacer.h"
#include "HidModuleCommands.h"
#include "HidModuleFault.h"
#include "HidSocketServer.h"
#include "SimControl.h"
#include "SimControlChannel.h"
#include "SimOptions.h"
#include "SimReader.h"
#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"

namespace {

// Runs the simulated reader behind a simulated HID module that a host reaches through a socket.
// After the options are checked, signal connections join the parts and the event loop does the
// rest. Host data goes from the server to the reader, and the answers go through the pacer back to
// the server, both only while the module's and the reader's baud rates agree. Control blocks take
// their own path through the command handler, whose replies are sent after a delay. Lines on the
// control channel are offered to ModuleLines first and to SimControl when it returns null.
constexpr int kUsageError = 2;

// Returns the exit code so that a caller can print the reason and leave in one return statement.
int usageError(const QString &why)
{
    std::fprintf(stderr, "brix-sim: %s\nTry brix-sim --hid SOCKET --help.\n", qPrintable(why));
    return kUsageError;
}

/// Decimal, or hexadecimal after "0x".
std::optional<int> number(const QString &text)
{
    bool ok = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // "0x1F" is cut to "1F" and gives 31, while "010" has no prefix and is decimal 10. A bare "0x"
    // leaves an empty text, which fails to convert.
    const int value = hex ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    // Malformed and negative input both end as an empty optional, so callers only have to check
    // the upper limit.
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

/// Takes the module's own faults out of the arguments; the reader's stay.
QStringList takeModuleFaults(const QStringList &arguments, QStringList *moduleFaults)
{
    // This split has to come before parsing, because the parser knows a single --fault option and
    // applyReaderOptions hands all its values to simfault::parse. The remaining arguments keep
    // their order.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The two-word form consumes the name as well, hence the ++i below. A --fault at the very
        // end has no name to look at and stays in the rest, where the parser reports the missing
        // value. The other form is cut after the eight characters of "--fault=".
        if (argument == QLatin1String("--fault") && i + 1 < arguments.size()
            && hidmodulefault::isModuleFault(arguments.at(i + 1))) {
            *moduleFaults << arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--fault="))
                   && hidmodulefault::isModuleFault(argument.mid(8))) {
            *moduleFaults << argument.mid(8);
        } else {
            rest << argument;
        }
    }
    return rest;
}

// Numeric defaults are given as text, so they pass through number() and the same range checks as a
// value typed by the user. The module-version option has no default; runHidModule asks isSet()
// before it uses it.
void addModuleOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("vid"), QStringLiteral("USB vendor ID (default 0x2B17)."), QStringLiteral("N"),
                      QStringLiteral("0x2B17")});
    parser.addOption({QStringLiteral("pid"), QStringLiteral("USB product ID (default 0x0005)."), QStringLiteral("N"),
                      QStringLiteral("0x0005")});
    parser.addOption({QStringLiteral("product"), QStringLiteral("USB product string."), QStringLiteral("TEXT"),
                      QStringLiteral("Brix7 USB Module Kavo")});
    parser.addOption({QStringLiteral("manufacturer"), QStringLiteral("USB manufacturer string."),
                      QStringLiteral("TEXT"), QStringLiteral("Brix")});
    parser.addOption({QStringLiteral("serial"), QStringLiteral("USB serial number string."), QStringLiteral("TEXT"),
                      QStringLiteral("SIM00001")});
    parser.addOption({QStringLiteral("module-version"), QStringLiteral("The module's answer to its version command."),
                      QStringLiteral("TEXT")});
    // The default 6 is binary 110: PS/2 and HID extension on, serial off. With three bits the
    // largest valid value is 7.
    parser.addOption({QStringLiteral("direct"),
                      QStringLiteral("The module's default output directions: bit 0 serial, 1 PS/2, 2 HID "
                                     "extension (default 6)."),
                      QStringLiteral("N"), QStringLiteral("6")});
    parser.addOption({QStringLiteral("baud"),
                      QStringLiteral("The reader's baud rate; it hears the module only at this rate (default 19200)."),
                      QStringLiteral("N"), QStringLiteral("19200")});
    parser.addOption({QStringLiteral("no-pace"), QStringLiteral("Pass the reader's output on without byte timing.")});
    parser.addOption({QStringLiteral("trace"), QStringLiteral("Print every block heard and sent on stderr.")});
}

void trace(bool on, const char *direction, const QByteArray &bytes)
{
    // The text form of the bytes is built only when tracing is on.
    if (on)
        std::fprintf(stderr, "brix-sim: %s %s\n", direction, qPrintable(textenc::bracketed(bytes)));
}

QString join(const QList<int> &values)
{
    // The values 3 and 17 become "3,17". An empty list gives an empty text, which the hid-commands
    // reply tests for.
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(','));
}

/// The control lines that belong to the module; null text for any other.
class ModuleLines
{
public:
    // Commands and server are held by reference and must outlive this object. The path is kept so
    // that plug can listen again at the same place after an unplug.
    ModuleLines(HidModuleCommands &commands, HidSocketServer &server, QString path)
        : m_commands(commands), m_server(server), m_path(std::move(path))
    {
    }

    QString operator()(const QString &line)
    {
        const QStringList args = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only the command word is folded to lower case; the arguments keep their case. A blank
        // line gives an empty command here, matches nothing and returns null.
        const QString command = args.value(0).toLower();
        // A fault line that has another number of words, or a name the module does not know, falls
        // through to the null result and so reaches the reader's control.
        if (command == QLatin1String("fault") && args.size() == 3 && hidmodulefault::isModuleFault(args.at(1)))
            return fault(args);
        if (command == QLatin1String("hid-state")) {
            return QStringLiteral("OK %1 host=%2 plugged=%3")
                .arg(m_commands.stateText())
                .arg(m_server.hostAttached() ? 1 : 0)
                .arg(m_server.isListening() ? 1 : 0);
        }
        if (command == QLatin1String("hid-commands")) {
            const QString codes = join(m_commands.commands());
            // An empty list is answered with a bare OK, without a trailing blank.
            return codes.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK ") + codes;
        }
        if (command == QLatin1String("hid-clear")) {
            m_commands.clearCommands();
            return QStringLiteral("OK");
        }
        if (command == QLatin1String("hid-get"))
            return moduleRegister(args);
        if (command == QLatin1String("unplug")) {
            // Closing makes isListening() the thing that tells plugged from unplugged, both in the
            // hid-state reply and in plug().
            m_server.close();
            return QStringLiteral("OK");
        }
        if (command == QLatin1String("plug"))
            return plug();
        return QString();
    }

private:
    QString fault(const QStringList &args)
    {
        // The switch word is checked before the fault is parsed, so a wrong one changes nothing.
        // It must be in lower case, unlike the command word.
        if (args.at(2) != QLatin1String("on") && args.at(2) != QLatin1String("off"))
            return QStringLiteral("ERR usage: fault NAME[=ARG] on|off");
        QString why;
        // A known name can still fail here, and the reason then goes back in the ERR reply.
        const auto setting = hidmodulefault::parse(args.at(1), &why);
        if (!setting)
            return QStringLiteral("ERR ") + why;
        const bool on = args.at(2) == QLatin1String("on");
        m_commands.setFault(*setting, on);
        // The hold is read back from the fault set instead of from this line's on or off, so that
        // switching some other fault does not end a hold that is still active.
        m_server.setHoldingWrites(m_commands.hasFault(HidModuleFault::HoldWrite));
        // A hold with an argument of 0 or more ends after that many milliseconds; a negative
        // argument leaves it on until it is switched off.
        if (on && setting->fault == HidModuleFault::HoldWrite && setting->arg >= 0)
            releaseHeldWritesAfter(setting->arg);
        return QStringLiteral("OK");
    }

    /// A timed hold ends by itself, so a test or the benchmark need not
    /// send a control line while it measures the host's thread.
    void releaseHeldWritesAfter(int ms)
    {
        HidModuleCommands &commands = m_commands;
        HidSocketServer &server = m_server;
        // The server is the timer's context, so the callback is dropped if the server is destroyed
        // first. The lambda takes references to the two objects and not to this class, which is no
        // QObject. In runHidModule the commands are declared before the server and so outlive it.
        QTimer::singleShot(ms, &server, [&commands, &server] {
            commands.setFault({HidModuleFault::HoldWrite, -1}, false);
            // Fault set and server each keep the hold, so both have to be released together.
            server.setHoldingWrites(false);
        });
    }

    QString moduleRegister(const QStringList &args) const
    {
        // A wrong count of words is treated like an unreadable address. Since number() refuses
        // negative values, only the upper limit is left to check.
        const std::optional<int> address = args.size() == 2 ? number(args.at(1)) : std::nullopt;
        if (!address || *address >= HidModuleCommands::kRegisterCount)
            return QStringLiteral("ERR usage: hid-get ADDR (0-%1)").arg(HidModuleCommands::kRegisterCount - 1);
        // Two digits with a leading zero: a register holding 10 is answered as "OK 0A".
        // Upper-casing the whole text leaves the OK as it is.
        return QStringLiteral("OK %1").arg(m_commands.moduleRegister(*address), 2, 16, QLatin1Char('0')).toUpper();
    }

    QString plug()
    {
        // Plugging in twice is harmless to the caller: a server that already listens is left alone
        // and the reply is still OK.
        if (m_server.isListening())
            return QStringLiteral("OK");
        QString why;
        return m_server.listen(m_path, &why) ? QStringLiteral("OK") : QStringLiteral("ERR ") + why;
    }

    HidModuleCommands &m_commands;
    HidSocketServer &m_server;
    QString m_path;
};

} // namespace

// The exit code is 2 for a bad command line, 1 when the socket cannot be opened, 0 after the help
// text, and otherwise the event loop's result. All options are checked before listen() is called.
int runHidModule(QCoreApplication &app, const QStringList &arguments)
{
    QStringList moduleFaults;
    const QStringList readerArguments = takeModuleFaults(arguments, &moduleFaults);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated USB HID interface module with a Brix7 reader behind it. Module faults for "
                       "--fault: %1.")
            .arg(hidmodulefault::names().join(QStringLiteral(", "))));
    const QCommandLineOption help = parser.addHelpOption();
    simoptions::addFrontEndOptions(parser);
    addModuleOptions(parser);
    simoptions::addReaderOptions(parser);
    // Unlike process(), parse() does not leave the program by itself, so errors and --help are
    // handled here and the exit code stays in this function's hands.
    if (!parser.parse(readerArguments))
        return usageError(parser.errorText());
    // Help is answered before any value is checked, so it works without a usable socket path.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    SimReader reader;
    HidModuleCommands commands;
    QString why;
    if (!simoptions::applyReaderOptions(parser, reader, &why))
        return usageError(why);
    // These faults are set while there is no server yet; a write hold among them is passed on once
    // the server exists.
    for (const QString &text : moduleFaults) {
        const auto setting = hidmodulefault::parse(text, &why);
        if (!setting)
            return usageError(why);
        commands.setFault(*setting, true);
    }
    const QString path = parser.value(QStringLiteral("hid"));
    const auto vid = number(parser.value(QStringLiteral("vid")));
    const auto pid = number(parser.value(QStringLiteral("pid")));
    const auto direct = number(parser.value(QStringLiteral("direct")));
    const auto readerBaudOption = number(parser.value(QStringLiteral("baud")));
    if (path.isEmpty())
        return usageError(QStringLiteral("--hid needs a socket path"));
    // The tests for an empty optional come first, so the values are read only when they exist. The
    // limit keeps both IDs within 16 bits.
    if (!vid || *vid > 0xFFFF || !pid || *pid > 0xFFFF)
        return usageError(QStringLiteral("--vid and --pid need a number from 0 to 0xFFFF"));
    if (!direct || *direct > 7)
        return usageError(QStringLiteral("--direct needs a number from 0 to 7"));
    if (!readerBaudOption || *readerBaudOption < 50)
        return usageError(QStringLiteral("--baud needs a rate in bits per second"));
    // The check above limits the value to 7, so the narrowing cast loses nothing.
    commands.setDefaultDirect(quint8(*direct));
    if (parser.isSet(QStringLiteral("module-version")))
        commands.setVersionText(textenc::toBytes(parser.value(QStringLiteral("module-version"))));

    HidSocketServer::Identity identity;
    identity.vendorId = *vid;
    identity.productId = *pid;
    identity.product = textenc::toBytes(parser.value(QStringLiteral("product")));
    identity.manufacturer = textenc::toBytes(parser.value(QStringLiteral("manufacturer")));
    identity.serialNumber = textenc::toBytes(parser.value(QStringLiteral("serial")));
    HidSocketServer server(identity);
    // Setting a fault in the commands does not reach the server by itself, so a hold from the
    // command line is handed over before a host can connect.
    server.setHoldingWrites(commands.hasFault(HidModuleFault::HoldWrite));
    if (!server.listen(path, &why)) {
        std::fprintf(stderr, "brix-sim: %s\n", qPrintable(why));
        return 1;
    }

    const bool tracing = parser.isSet(QStringLiteral("trace"));
    // The lambdas below capture this local by reference, as they do the pacer, the server and
    // others. That holds because they run from the event loop, which ends before this function
    // returns.
    int readerBaud = *readerBaudOption;
    HidDataPacer pacer;
    pacer.setPaced(!parser.isSet(QStringLiteral("no-pace")));
    // The pacer needs the starting rate set by hand, since the signal connected further down
    // reports only later changes.
    pacer.setBaudRate(commands.baudRate());
    // The reader hears the module, and the other way round, only when the
    // module's serial side runs at the reader's rate.
    auto lineMatches = [&] { return commands.baudRate() == readerBaud; };
    // Tracing comes before the rate check, so a block the reader does not hear still shows up.
    // With the module at 9600 and the reader at 19200 the block is traced and then dropped. The
    // rates are compared anew for each block, so a change counts from the next one.
    QObject::connect(&server, &HidSocketServer::dataReceived, &reader, [&](const QByteArray &bytes) {
        trace(tracing, "<-", bytes);
        if (lineMatches())
            reader.receive(bytes);
    });
    // Output is dropped before it enters the pacer when there is no host or the rates differ. It
    // is therefore not kept for a host that connects later.
    QObject::connect(&reader, &SimReader::output, &pacer, [&](const QByteArray &bytes, int pauseMs) {
        if (server.hostAttached() && lineMatches())
            pacer.send(bytes, pauseMs);
    });
    QObject::connect(&pacer, &HidDataPacer::ready, &server, [&](const QByteArray &piece) {
        trace(tracing, "->", piece);
        server.sendData(piece);
    });
    QObject::connect(&server, &HidSocketServer::controlReceived, &commands, [&](const QByteArray &bytes) {
        trace(tracing, "<= control", bytes);
        commands.receive(bytes);
    });
    QObject::connect(&commands, &HidModuleCommands::reply, &server, [&](const QByteArray &bytes, int delayMs) {
        // The bytes are captured by value because the signal's argument need not exist any more
        // when the timer fires.
        QTimer::singleShot(delayMs, Qt::PreciseTimer, &server, [&server, &tracing, bytes] {
            trace(tracing, "=> control", bytes);
            server.sendControl(bytes);
        });
    });
    QObject::connect(&commands, &HidModuleCommands::baudRateChanged, &pacer, &HidDataPacer::setBaudRate);
    QObject::connect(&commands, &HidModuleCommands::discardRequested, &pacer, &HidDataPacer::clear);
    QObject::connect(&server, &HidSocketServer::hostOpened, &commands, &HidModuleCommands::resetStream);
    // Pieces still waiting for their time are thrown away when the host leaves, so the next host
    // does not receive the tail of an old answer.
    QObject::connect(&server, &HidSocketServer::hostClosed, &pacer, &HidDataPacer::clear);

    SimControl control(reader);
    QObject::connect(&control, &SimControl::baudRequested, &app, [&](int baud) { readerBaud = baud; });
    // Queued, so that quit() is called only after execute() has returned its reply to the control
    // channel.
    QObject::connect(&control, &SimControl::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    ModuleLines moduleLines(commands, server, path);
    // The module's own lines first; every other line is the reader's.
    std::unique_ptr<SimControlChannel> lines;
    // With --no-control the pointer stays null and no control channel is created. Otherwise the
    // closing of the channel ends the program.
    if (simoptions::controlled(parser)) {
        lines = std::make_unique<SimControlChannel>([&](const QString &line) {
            const QString reply = moduleLines(line);
            return reply.isNull() ? control.execute(line) : reply;
        });
        QObject::connect(lines.get(), &SimControlChannel::closed, &app, &QCoreApplication::quit);
    }
    ExitSignals signals_;
    QObject::connect(&signals_, &ExitSignals::exitRequested, &app, &QCoreApplication::quit);

    // SimReaderProcess::start() takes the first line of output as the port path. It is printed
    // only now, with the server listening and everything connected, so that a client may open the
    // socket as soon as it reads the line.
    SimControlChannel::printLine(path.toLocal8Bit());
    return app.exec();
}
