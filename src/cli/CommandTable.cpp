// SPDX-License-Identifier: Apache-2.0
#include "cli/Commands.h"

#include <cstdio>

#include "cli/CliOutput.h"
#include "cli/ExitCode.h"

namespace {

const QList<CliCommand> kCommands = {
    {"ports", "[--json]", "the merged port list, one per line",
     "--json: {\"ports\": [{\"name\", \"device\", \"kind\": \"serial\"|\"hid\"}]}.", cmdPorts, CliCommand::Json},
    {"scan", "[--json]", "find a reader; print its port, rate, product name, firmware serial number and version",
     "Tries the last port and rate first, then every port at every rate (with --baud, only that rate).\n"
     "--json: {\"port\", \"baud\", \"product\", \"serial\", \"version\"}.",
     cmdScan, CliCommand::Json},
    {"info", "[--json]", "the same identity for --port without scanning the rest",
     "--json: {\"port\", \"baud\", \"product\", \"serial\", \"version\"}.", cmdInfo, CliCommand::Json},
    {"read", "[-o FILE]", "the configuration in the settings-file format, to stdout or FILE",
     "Quick mode (one dump) unless --no-quick. FILE - is stdout; a device or FIFO is written in place.", cmdRead},
    {"write", "FILE", "write a settings file to the reader (quick mode: only what differs)",
     "Keys the file does not hold keep the reader's values.", cmdWrite},
    {"diff", "FILE [--json]", "the parameters whose values differ between FILE and the reader, one line each",
     "Exit 0 when nothing differs, 1 when something does.\n"
     "--json: {\"differences\": [{\"key\", \"reader\", \"file\"}]}.",
     cmdDiff, CliCommand::Json},
    {"defaults", "[--yes]", "write Default.ini to the reader",
     "Overwrites the whole configuration: asks first on a terminal; elsewhere it needs --yes.",
     cmdDefaults, CliCommand::Erases},
    {"version", "", "the reader's version reply", "", cmdVersion},
    {"poll", "", "the reader's polling reply", "", cmdPoll},
    {"get", "REG", "one register as two hex digits",
     "REG is decimal or 0x-prefixed hexadecimal, 0-511.", cmdGet},
    {"set", "REG VALUE", "write one register",
     "REG and VALUE are decimal or 0x-prefixed hexadecimal.", cmdSet},
    {"dump", "[-o FILE] [--binary]", "the 512 registers, 16 bytes a line in hex, or raw bytes to FILE",
     "--binary writes the raw 512 bytes (to FILE, or to stdout when it is not a terminal).\n"
     "FILE - is stdout; a device or FIFO is written in place.", cmdDump},
    {"test-eeprom", "[--yes]", "the factory EEPROM test",
     "Writes 0xA5 and then 0xFF to every register and checks each; the configuration is erased.\n"
     "Asks first on a terminal; elsewhere it needs --yes. Ctrl-C stops after the block in progress.",
     cmdTestEeprom, CliCommand::Erases},
    {"card", "", "read the card on the reader: its type and ID", "", cmdCard},
    {"watch", "", "echo what the reader sends, control characters by name, until interrupted",
     "Press Ctrl-C to stop.", cmdWatch, CliCommand::EndsByInterrupt},
    {"provision", "FILE --all [--json]",
     "write FILE to every reader found on every port, verify each by reading back, print one summary row per reader",
     "Probes all ports at once, each in its own thread, 19200 baud first; --port A,B,... limits the ports, "
     "--baud the rate.\nExit 0 only when every reader passed; a reader that fails does not stop the others.\n"
     "--json: {\"readers\": [{\"port\", \"baud\", \"product\", \"serial\", \"firmware\", \"result\": "
     "\"PASS\"|\"FAIL\", \"reason\"}]}.",
     cmdProvision, CliCommand::Json},
    {"help", "[COMMAND]", "this help, or the help of one command", "", nullptr},
};

} // namespace

const QList<CliCommand> &cliCommands() { return kCommands; }

const CliCommand *findCliCommand(const QString &name)
{
    for (const CliCommand &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString cliCommandUsage(const CliCommand &c)
{
    QString text = QStringLiteral("usage: brix-cli [options] %1 %2\n  %3\n")
                       .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    if (*c.details)
        text += QStringLiteral("  %1\n").arg(QString::fromLatin1(c.details).replace(QLatin1Char('\n'), QLatin1String("\n  ")));
    return text;
}

QString cliUsage()
{
    QString text = QStringLiteral(
        "usage: brix-cli [--port NAME] [--baud RATE] [--no-quick] [--demo] [-q] [--yes] [--json] "
        "[--color=auto|always|never] COMMAND [ARGS]\n\n"
        "Configures Brix7 card readers on serial ports and USB HID interfaces.\n\n"
        "Options:\n"
        "  --port NAME     use this port instead of scanning: COM3, \"COM3 (ttyUSB0)\", HID1, or a device path\n"
        "  --baud RATE     line speed for --port (default 19200); with a scan, the only rate tried\n"
        "  --no-quick      read register by register and write every value\n"
        "  --demo          start the simulated reader and use it\n"
        "  -q              no step lines on stderr; NG lines and errors still show\n"
        "  --yes           erase without asking (test-eeprom, defaults)\n"
        "  --json          one JSON document on stdout (ports, scan, info, diff, provision)\n"
        "  --color=WHEN    colour the step lines: auto (when stderr is a terminal and NO_COLOR is empty), "
        "always, never\n"
        "  --version       the program's version\n\n"
        "Commands:\n");
    const auto head = [](const CliCommand &c) {
        return QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.synopsis)).trimmed();
    };
    qsizetype width = 0;
    for (const CliCommand &c : kCommands)
        width = qMax(width, head(c).size() + 2);
    for (const CliCommand &c : kCommands)
        text += QStringLiteral("  %1%2\n").arg(head(c).leftJustified(width), QLatin1String(c.summary));
    text += QStringLiteral(
        "\nWithout --port every command that needs a reader scans for one first.\n"
        "Exit codes: 0 success, 1 the operation failed (a step NG, a difference for diff), "
        "2 usage error, 3 no reader found, 4 the named port could not be opened (missing, permission, busy), "
        "130 interrupted (Ctrl-C).\n");
    return text;
}

int usageError(const QString &message, const QString &command)
{
    std::fprintf(stderr, "brix-cli: %s\n", message.toLocal8Bit().constData());
    if (!command.isEmpty())
        std::fprintf(stderr, "see brix-cli --help or brix-cli help %s\n", command.toLocal8Bit().constData());
    else
        std::fputs("see brix-cli --help\n", stderr);
    return ExitUsage;
}
