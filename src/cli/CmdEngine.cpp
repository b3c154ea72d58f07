// SPDX-License-Identifier: Apache-2.0
// Commands on the reader's ports and registers: ports, scan, identity,
// registers, dump, watch.
#include <cstdio>
#include <unistd.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "session/PortDetails.h"
#include "session/ReaderSession.h"
#include "textenc/ControlNames.h"
#include "textenc/modByte.h"

namespace {

void printLine(const QString &line) { stdOut().line(line); }

void printJson(const QJsonObject &object) { stdOut().write(QJsonDocument(object).toJson()); }

int usageError(CliSession &s, const QString &message)
{
    return ::usageError(message, s.options().command);
}

/// The identity of the connected reader, as the scan and info commands print it.
int printIdentity(CliSession &s)
{
    struct Found {
        ReaderIdentity id;
        QString port;
        qint32 baud;
    };
    const Found f = s.call([](ReaderSession &r) { return Found{r.readIdentity(), r.port(), r.baudRate()}; });
    const ReaderIdentity &id = f.id;
    if (!id.bVersion) {
        s.log().error(id.bPolled ? QStringLiteral("GetVersion NG") : QStringLiteral("Polling NG"));
        return ExitFailed;
    }
    const PortDetails port = s.call([&f](ReaderSession &r) { return PortDetails::Of(r, f.port); });
    if (s.options().json) {
        printJson(port.toJson({{"port", f.port}, {"baud", f.baud},
                               {"product", id.ProductName}, {"serial", id.ROMSN}, {"version", id.ROMVersion}}));
        return ExitOk;
    }
    printLine(QStringLiteral("port: %1").arg(f.port));
    printLine(QStringLiteral("baud: %1").arg(f.baud));
    printLine(QStringLiteral("product: %1").arg(id.ProductName));
    printLine(QStringLiteral("serial: %1").arg(id.ROMSN));
    printLine(QStringLiteral("version: %1").arg(id.ROMVersion));
    // The system's names for the unit, where it has them.
    const QList<std::pair<const char *, QString>> lines{{"device", port.szDevice}, {"usb serial", port.szUsbSerial},
                                                        {"by-id", port.szById}, {"by-path", port.szByPath}};
    for (const auto &[szKey, szValue] : lines)
        if (!szValue.isEmpty())
            printLine(QStringLiteral("%1: %2").arg(QLatin1String(szKey), szValue));
    return ExitOk;
}

/// A line of ports: the name, then what tells the unit apart, where known.
QString portLine(const QString &entry, const PortDetails &port)
{
    QString line = entry;
    if (!port.szUsbSerial.isEmpty())
        line += QStringLiteral("  USB serial %1").arg(port.szUsbSerial);
    if (!port.link().isEmpty())
        line += QStringLiteral("  ") + port.link();
    return line;
}

/// "COM3 (ttyUSB0)" as {"name": "COM3", "device": "ttyUSB0", "kind": "serial"}, with the
/// node's path and the unit's identity (PortDetails::toJson).
QJsonObject portObject(const QString &entry, const PortDetails &port)
{
    const int open = entry.indexOf(QLatin1String(" ("));
    const QString name = open < 0 ? entry : entry.left(open);
    const QString device = open < 0 ? QString() : entry.mid(open + 2).chopped(entry.endsWith(QLatin1Char(')')) ? 1 : 0);
    const bool hid = name.startsWith(QLatin1String("HID"));
    return port.toJson({{"name", name}, {"device", device}, {"kind", hid ? "hid" : "serial"}});
}

bool parseRegister(const QString &text, qint32 *reg)
{
    return parseNumber(text, reg) && *reg <= 511;
}

} // namespace

int cmdPorts(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("ports takes no arguments"));
    using Listed = QList<QPair<QString, PortDetails>>;
    const Listed ports = s.call([](ReaderSession &r) {
        Listed listed;
        for (const QString &port : r.portList())
            listed.append({port, PortDetails::Of(r, port)});
        return listed;
    });
    QJsonArray list;
    for (const auto &[port, details] : ports) {
        if (s.options().json)
            list.append(portObject(port, details));
        else
            printLine(portLine(port, details));
    }
    if (s.options().json)
        printJson({{"ports", list}});
    return ExitOk;
}

int cmdScan(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("scan takes no arguments"));
    if (!s.options().port.isEmpty())
        return usageError(s, QStringLiteral("scan looks at every port; use info with --port"));
    const int rc = s.connectReader();
    return rc == ExitOk ? printIdentity(s) : rc;
}

int cmdInfo(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("info takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    return printIdentity(s);
}

int cmdVersion(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("version takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    const QString reply = s.call([](ReaderSession &r) { return r.version(); });
    if (reply.isEmpty()) {
        s.log().error(QStringLiteral("GetVersion NG"));
        return ExitFailed;
    }
    printLine(reply);
    return ExitOk;
}

int cmdPoll(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("poll takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    const QString reply = s.call([](ReaderSession &r) { return r.poll(); });
    if (reply.isEmpty()) {
        s.log().error(QStringLiteral("Polling NG"));
        return ExitFailed;
    }
    printLine(reply);
    return ExitOk;
}

int cmdGet(CliSession &s, const QStringList &args)
{
    qint32 reg = 0;
    if (args.size() == 1 && !args[0].isEmpty() && !args[0].at(0).isDigit())
        return cmdGetParameter(s, args);
    if (args.size() != 1 || !parseRegister(args[0], &reg))
        return usageError(s, QStringLiteral("get takes one register number, 0-511, a parameter name or --all"));
    if (const int rc = s.connectReader())
        return rc;
    quint8 value = 0;
    if (!s.call([reg, &value](ReaderSession &r) { return r.getRegister(reg, value); })) {
        s.log().error(QStringLiteral("GetRegister NG"));
        return ExitFailed;
    }
    printLine(modByte::BytesToHex(QByteArray(1, static_cast<char>(value))));
    return ExitOk;
}

int cmdSet(CliSession &s, const QStringList &args)
{
    qint32 reg = 0, value = 0;
    if (args.size() == 2 && !args[0].isEmpty() && !args[0].at(0).isDigit())
        return cmdSetParameter(s, args);
    if (args.size() != 2 || !parseRegister(args[0], &reg) || !parseNumber(args[1], &value) || value > 255)
        return usageError(s, QStringLiteral("set takes a register number 0-511 and a value 0-255, "
                                            "or a parameter name and its value"));
    if (const int rc = s.connectReader())
        return rc;
    if (!s.call([reg, value](ReaderSession &r) { return r.setRegister(reg, static_cast<quint8>(value)); })) {
        s.log().error(QStringLiteral("SetRegister NG"));
        return ExitFailed;
    }
    if (!s.options().noVerify) {
        // "A" says the command arrived, not that the register holds it.
        quint8 held = 0;
        const QString hex = modByte::BytesToHex(QByteArray(1, static_cast<char>(value)));
        if (!s.call([reg, &held](ReaderSession &r) { return r.getRegister(reg, held); })) {
            s.log().error(QStringLiteral("Read back NG: register %1 could not be read; get %1 to check").arg(reg));
            return ExitFailed;
        }
        if (held != value) {
            s.log().error(QStringLiteral("Read back NG: register %1 holds %2, not %3 as written")
                              .arg(reg)
                              .arg(modByte::BytesToHex(QByteArray(1, static_cast<char>(held))), hex));
            return ExitFailed;
        }
    }
    s.log().message(QStringLiteral("SetRegister OK"));
    return ExitOk;
}

int cmdDump(CliSession &s, const QStringList &args)
{
    QString file;
    bool binary = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--binary"))
            binary = true;
        else if (args[i] == QLatin1String("-o") && i + 1 < args.size())
            file = args[++i];
        else
            return usageError(s, QStringLiteral("dump takes [-o FILE] [--binary]"));
    }
    if (OutputFile::IsStdout(file))
        file.clear();
    QString error;
    if (!file.isEmpty() && !OutputFile::Usable(file, &error))
        return usageError(s, error);
    if (binary && file.isEmpty() && isatty(STDOUT_FILENO))
        return usageError(s, QStringLiteral("dump --binary needs -o FILE or a redirected stdout"));
    if (const int rc = s.connectReader())
        return rc;
    QByteArray image(512, '\0');
    s.log().message(QStringLiteral("Dump..."));
    if (!s.call([&image](ReaderSession &r) { return r.dump(image); })) {
        s.log().error(QStringLiteral("Dump NG"));
        return ExitFailed;
    }
    s.log().message(QStringLiteral("Dump OK"));
    QByteArray out;
    if (binary) {
        out = image;
    } else {
        for (int row = 0; row < image.size(); row += 16)
            out += modByte::BytesToHex(image.mid(row, 16), QStringLiteral(" ")).toLatin1() + '\n';
    }
    if (file.isEmpty())
        return stdOut().write(out) ? ExitOk : ExitFailed;
    if (!OutputFile::Write(file, out, &error)) {
        s.log().error(QStringLiteral("Save %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    return ExitOk;
}

namespace {

/// Prints what the reader sends, control characters by name. A line ends
/// after LF, or 100 ms after a CR that no LF followed, as in the message view.
class ReaderEcho
{
public:
    ReaderEcho()
    {
        m_lineBreak.setSingleShot(true);
        m_lineBreak.setInterval(100);
        QObject::connect(&m_lineBreak, &QTimer::timeout, [this] { endLine(); });
    }
    ~ReaderEcho() { endLine(); }

    void bytes(const QByteArray &data)
    {
        for (char c : data) {
            if (m_bLineEnding && c != '\n')
                endLine();
            m_line += textenc::bracketed(QByteArray(1, c)).toLocal8Bit();
            m_bLineOpen = true;
            if (c == '\n')
                endLine();
            else if (c == '\r') {
                m_bLineEnding = true;
                m_lineBreak.start();
            }
        }
        stdOut().write(m_line);
        m_line.clear();
    }

private:
    void endLine()
    {
        m_lineBreak.stop();
        m_bLineEnding = false;
        if (!m_bLineOpen)
            return;
        m_bLineOpen = false;
        stdOut().write(m_line + '\n');
        m_line.clear();
    }

    QTimer m_lineBreak;
    bool m_bLineEnding = false; ///< a CR was shown; the line ends unless LF follows
    bool m_bLineOpen = false;   ///< characters were shown since the last line end
    QByteArray m_line;          ///< shown at the end of bytes(), in one write
};

} // namespace

int cmdWatch(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("watch takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    ReaderEcho echo;
    QObject guard;
    QObject::connect(&s, &CliSession::received, &guard, [&echo](const QByteArray &data) { echo.bytes(data); });
    const QString port = s.call([](ReaderSession &r) { return r.port(); });
    s.log().message(QStringLiteral("Watching %1; press Ctrl-C to stop").arg(port));
    // Each way the watch ends is an event that quits the loop; nothing looks
    // in between. What came before the loop runs is seen by the check below.
    QEventLoop loop;
    QObject::connect(&s, &CliSession::interruptReceived, &loop, &QEventLoop::quit);
    QObject::connect(&s, &CliSession::portClosed, &loop, &QEventLoop::quit);
    stdOut().setFailureHandler([&loop] { loop.quit(); });
    if (!s.interrupted() && s.portOpen() && !stdOut().failed())
        loop.exec();
    stdOut().setFailureHandler({});
    // The port's new state comes before the event that says why it closed
    // ("HID1 is removed and closed"); an answer from the reader's thread
    // comes after everything it reported before.
    s.call([](ReaderSession &) { return true; });
    return s.interrupted() ? ExitInterrupted : ExitFailed;
}
