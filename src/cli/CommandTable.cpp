#include "cli/Commands.h"

namespace {

const QList<CliCommand> kCommands = {
    {"ports", "", "the merged port list, one per line", "", cmdPorts},
    {"scan", "", "find a reader; print its port, rate, product name, firmware serial number and version",
     "Tries the last port and rate first, then every port at every rate.", cmdScan},
    {"info", "", "the same identity for --port without scanning the rest", "", cmdInfo},
    {"read", "[-o FILE]", "the configuration in the settings-file format, to stdout or FILE",
     "Quick mode (one dump) unless --no-quick.", cmdRead},
    {"write", "FILE", "write a settings file to the reader (quick mode: only what differs)",
     "Keys the file does not hold keep the reader's values.", cmdWrite},
    {"diff", "FILE", "the parameters whose values differ between FILE and the reader, one line each",
     "Exit 0 when nothing differs, 1 when something does.", cmdDiff},
    {"defaults", "", "write Default.ini to the reader", "", cmdDefaults},
    {"version", "", "the reader's version reply", "", cmdVersion},
    {"poll", "", "the reader's polling reply", "", cmdPoll},
    {"get", "REG", "one register as two hex digits",
     "REG is decimal or 0x-prefixed hexadecimal, 0-511.", cmdGet},
    {"set", "REG VALUE", "write one register",
     "REG and VALUE are decimal or 0x-prefixed hexadecimal.", cmdSet},
    {"dump", "[-o FILE] [--binary]", "the 512 registers, 16 bytes a line in hex, or raw bytes to FILE",
     "--binary writes the raw 512 bytes (to FILE, or to stdout when it is not a terminal).", cmdDump},
    {"test-eeprom", "", "the factory EEPROM test",
     "Writes 0xA5 and then 0xFF to every register and checks each; the configuration is erased.",
     cmdTestEeprom},
    {"card", "", "read the card on the reader: its type and ID", "", cmdCard},
    {"watch", "", "echo what the reader sends, control characters by name, until interrupted",
     "Press Ctrl-C to stop.", cmdWatch},
    {"provision", "FILE --all",
     "write FILE to every reader found on every port, verify each by reading back, print one summary row per reader",
     "Visits every port at every rate of the scan. Exit 0 only when every reader passed; a reader that fails "
     "does not stop the others.", cmdProvision},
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
        text += QStringLiteral("  %1\n").arg(QLatin1String(c.details));
    return text;
}

QString cliUsage()
{
    QString text = QStringLiteral(
        "usage: brix-cli [--port NAME] [--baud RATE] [--no-quick] [--demo] [-q] "
        "[--color=auto|always|never] COMMAND [ARGS]\n\n"
        "Configures Brix7 card readers on serial ports and USB HID interfaces.\n\n"
        "Options:\n"
        "  --port NAME     use this port instead of scanning: COM3, \"COM3 (ttyUSB0)\", HID1, or a device path\n"
        "  --baud RATE     line speed for --port (default 19200); with a scan, the only rate tried\n"
        "  --no-quick      read register by register and write every value\n"
        "  --demo          start the simulated reader and use it\n"
        "  -q              no step lines on stderr\n"
        "  --color=WHEN    colour the step lines: auto (when stderr is a terminal), always, never\n\n"
        "Commands:\n");
    for (const CliCommand &c : kCommands) {
        const QString head = QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.synopsis)).trimmed();
        text += QStringLiteral("  %1%2\n").arg(head.leftJustified(28), QLatin1String(c.summary));
    }
    text += QStringLiteral(
        "\nWithout --port every command that needs a reader scans for one first.\n"
        "Exit codes: 0 success, 1 the operation failed (a step NG, a difference for diff), "
        "2 usage error, 3 no reader found.\n");
    return text;
}
