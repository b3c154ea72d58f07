// SPDX-License-Identifier: Apache-2.0
#include "cli/Commands.h"

#include <cstdio>

#include "cli/CliOutput.h"
#include "cli/CliParameters.h"
#include "cli/ExitCode.h"

namespace {

// Keeps the command table and answers from it: the lookup by name, the help texts and the hint for
// a mistyped command. Both help builders and the lookup read the same constant list, so a new row
// shows up in all of them. For an unknown name, the row names go to closestName, which ranks them
// with editDistance. Rows are filled by position, so a row that stops after its function has flags
// 0. The help row has a null function, which a caller must test before calling it. Usage errors go
// to stderr and give back ExitUsage.
const QList<CliCommand> kCommands = {
    {"ports", "[--json]", "the merged port list, one per line",
     "Beside the name: the USB serial number and the /dev/serial/by-id (else by-path) name, where the system has them.\n"
     "--json: {\"ports\": [{\"name\", \"device\", \"kind\": \"serial\"|\"hid\", \"path\", \"usbSerial\", "
     "\"byId\", \"byPath\"}]}.", cmdPorts, CliCommand::Json},
    {"scan", "[--json]", "find a reader; print its port, rate, product name, firmware serial number and version",
     "Tries the last port and rate first, then every port at every rate (with --baud, only that rate).\n"
     "Then the port's device and, where the system has them, its USB serial number and by-id and by-path names.\n"
     "--json: {\"port\", \"baud\", \"product\", \"serial\", \"version\", \"path\", \"usbSerial\", \"byId\", "
     "\"byPath\"}.",
     cmdScan, CliCommand::Json},
    {"info", "[--json]", "the same identity for --port without scanning the rest",
     "--json: as for scan.", cmdInfo, CliCommand::Json},
    {"read", "[-o FILE]", "the configuration in the settings-file format, to stdout or FILE",
     "Quick mode (one dump) unless --no-quick. FILE - is stdout; a device or FIFO is written in place.", cmdRead},
    {"write", "FILE [--backup DIR] [--no-verify]", "write a settings file to the reader (quick mode: only what differs)",
     "Keys the file does not hold keep the reader's values. Each changed parameter shows on stderr "
     "(\"Changed Language: 255 -> 2\").\n"
     "--backup DIR saves the reader's configuration there first; when it cannot, nothing is written.\n"
     "Then every register is read back (one dump, about half a second at 19200): exit 0 only when the reader "
     "holds what was written;\notherwise \"Read back NG\" names each parameter that differs. --no-verify skips it.\n"
     "A write that stops part-way lists, even with -q, each parameter that changed, the one that may hold part of "
     "the change, and those not written.",
     cmdWrite, CliCommand::Backs | CliCommand::Verifies},
    {"diff", "FILE [--json]", "the parameters whose values differ between FILE and the reader, one line each",
     "Exit 0 when nothing differs, 1 when something does.\n"
     "--json: {\"differences\": [{\"key\", \"reader\", \"file\"}]}; a text also has \"reader_hex\" and \"file_hex\".",
     cmdDiff, CliCommand::Json},
    {"check", "FILE [--json]", "check a settings file's values as write would, with no reader",
     "Lists every problem as FILE:LINE: error|warning: MESSAGE. Opens no port.\n"
     "Exit 0 when write would take the file (warnings allowed), 1 when it would refuse it.\n"
     "--json: {\"file\", \"ok\", \"problems\": [{\"line\", \"severity\": \"error\"|\"warning\", \"message\"}]}.",
     cmdCheck, CliCommand::Json},
    {"defaults", "[--yes] [--backup DIR] [--no-verify]", "write Default.ini to the reader",
     "Overwrites the whole configuration: asks first on a terminal; elsewhere it needs --yes.\n"
     "--backup DIR saves the reader's configuration there first; when it cannot, nothing is written.\n"
     "Read back and reported as for write; --no-verify skips the read-back.",
     cmdDefaults, CliCommand::Erases | CliCommand::Backs | CliCommand::Verifies},
    {"restore", "FILE [--backup DIR] [--no-verify]", "write back the configuration of a register image saved by dump --binary",
     "FILE must hold exactly 512 bytes. Only the registers the configuration owns are written, and only "
     "after the value check of what they hold;\na value the check refuses writes nothing. "
     "Quick mode: only what differs. --backup DIR, the read-back and --no-verify as for write.",
     cmdRestore, CliCommand::Backs | CliCommand::Verifies},
    {"version", "", "the reader's version reply", "", cmdVersion},
    {"poll", "", "the reader's polling reply", "", cmdPoll},
    {"get", "REG | NAME | --all", "one register as two hex digits, or one parameter by name",
     "REG is decimal or 0x-prefixed hexadecimal, 0-511.\n"
     "NAME is a key of the settings file (Baudrate, Language, Prefix, ...), letter case ignored; "
     "control characters show by name (<STX>AB), a literal < as <<, and DEL, 0x80-0xA0 and 0xAD by "
     "code (<0x7F>), so different bytes never show alike.\n"
     "--all lists every parameter, one KEY=VALUE line each. By name the whole configuration is read.",
     cmdGet, CliCommand::ByName},
    {"set", "REG VALUE | NAME VALUE [--no-verify]", "write one register, or one parameter by name",
     "REG and VALUE are decimal or 0x-prefixed hexadecimal.\n"
     "NAME as for get; VALUE as get shows it: a number, True or False, or text with control characters "
     "by name ('<STX>AB'), a literal < as << (a lone < is refused), any byte also as <0xHH>.\n"
     "The value is checked first: one the reader cannot hold is refused and nothing is written. "
     "The filter and convert tables are set with write FILE.\n"
     "The registers written are read back; exit 0 only when they hold what was written. --no-verify skips it.",
     cmdSet, CliCommand::ByName | CliCommand::Verifies},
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
    {"provision", "FILE --all | FILE --watch [--json] [--backup DIR]",
     "write FILE to every reader found on every port, verify each by reading back, print one summary row per reader",
     "Probes all ports at once, each in its own thread, 19200 baud first; --port A,B,... limits the ports, "
     "--baud the rate.\nExit 0 only when every reader passed; a reader that fails does not stop the others.\n"
     "A reader that already holds FILE is not written: \"already set\".\n"
     "--watch: the station. Also each reader plugged in later, as it appears; one PASS or FAIL line each as it "
     "ends; Ctrl-C ends it with the summary (exit 1 when one failed, 130 when Ctrl-C cut one short).\n"
     "--json: {\"readers\": [{\"port\", \"baud\", \"product\", \"serial\", \"firmware\", \"result\": "
     "\"PASS\"|\"FAIL\", \"reason\", \"path\", \"usbSerial\", \"byId\", \"byPath\"}]}.\n"
     "--backup DIR saves each reader's configuration there before it is written.",
     cmdProvision, CliCommand::Json | CliCommand::Backs},
    {"doctor", "[--json]", "check the bench: the udev rule, groups, ModemManager, busy ports, the HID library, "
     "Default.ini, the configuration folder",
     "Each finding says what was found and, when something is wrong, how to fix it. Opens no port to a reader.\n"
     "Exit 0 when all is well, 1 otherwise.\n"
     "--json: {\"ok\", \"findings\": [{\"check\", \"ok\", \"found\", \"fix\"}]}.",
     cmdDoctor, CliCommand::Json},
    {"help", "[COMMAND]", "this help, or the help of one command", "", nullptr},
};

} // namespace

// Hands out the list itself, not a copy, so references and pointers into it hold while the program
// runs. It is built during static initialization, so the static initializers of another source
// file must not count on it being filled.
const QList<CliCommand> &cliCommands() { return kCommands; }

// The match is exact and minds letter case. The result points into the constant table, so the
// caller neither owns nor frees it. It is null for an unknown name; for "help" it is not null, but
// its run is.
const CliCommand *findCliCommand(const QString &name)
{
    for (const CliCommand &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

namespace {

/// Edits (insert, delete, replace, swap two neighbours) from a to b.
int editDistance(const QString &a, const QString &b)
{
    // d[i][j] holds the edits that turn the first i characters of a into the first j of b. The
    // extra row and column stand for the empty prefix, so two words of four letters need a 5 by 5
    // table.
    QList<QList<int>> d(a.size() + 1, QList<int>(b.size() + 1, 0));
    // Reaching an empty text from i characters takes i deletions; the loop after this one is the
    // mirror case, j insertions from nothing.
    for (int i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (int j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    // Rows go top down and cells left to right, because each cell reads its left neighbour and
    // cells one and two rows above, which must be final by then.
    for (int i = 1; i <= a.size(); ++i) {
        for (int j = 1; j <= b.size(); ++j) {
            // The table is one larger than the text, so cell i stands for the character at i - 1.
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of deleting from a, inserting from b, and replacing; the last costs
            // nothing when the characters are already equal.
            d[i][j] = qMin(qMin(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
            // Two swapped neighbours count as one edit, not two. For "raed" and "read" at i = 3, j
            // = 3 the pair "ae" meets "ea", so the cell becomes d[1][1] + 1 = 1 where replacing
            // both letters gives 2. The tests for i > 1 and j > 1 come first because they keep the
            // indexes i - 2 and j - 2 from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = qMin(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

// Keeps the best candidate so far while walking the list once. Lower-case copies serve the
// comparison only; the result is the candidate as it was passed in. An empty list, or one with
// nothing near enough, gives an empty string, which unknownCommandMessage takes as no hint.
QString closestName(const QString &name, const QStringList &candidates)
{
    // Two slips at most, and never more than half the word: "xyz" is no "get".
    const QString typed = name.toLower();
    QString best;
    // Starts one above the largest distance allowed, since the test below is a strict less-than.
    // Three letters give min(2, 1) + 1 = 2, so one edit passes; four or more give 3, so two pass;
    // a single letter gives 1, so only distance 0 would.
    int bestDistance = qMin(2, int(typed.size()) / 2) + 1;
    for (const QString &candidate : candidates) {
        const QString lower = candidate.toLower();
        // A typed beginning of three letters or more counts as one edit however much is left out:
        // "prov" is five insertions from "provision" and would otherwise be too far. Shorter
        // beginnings go by plain distance, as "re" starts both read and restore.
        const int distance = lower.startsWith(typed) && typed.size() >= 3 ? 1 : editDistance(typed, lower);
        // At equal distance the earlier candidate stays, so the order of the list matters.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

QString unknownCommandMessage(const QString &name)
{
    QStringList names;
    for (const CliCommand &c : kCommands)
        names << QLatin1String(c.name);
    const QString closest = closestName(name, names);
    // The typed name is filled in here and the hint is formatted on its own below. With one chain
    // of arg calls, a "%1" inside the typed name would be taken for a placeholder by the second
    // call.
    QString message = QStringLiteral("unknown command \"%1\"").arg(name);
    if (!closest.isEmpty())
        message += QStringLiteral("; did you mean \"%1\"?").arg(closest);
    return message;
}

// Builds the help of one command from its table row. The three texts go into a single arg call,
// which replaces them in one pass, so a percent sign in one of them is not read as a placeholder.
QString cliCommandUsage(const CliCommand &c)
{
    QString text = QStringLiteral("usage: brix-cli [options] %1 %2\n  %3\n")
                       .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    // Reads the first character, so details must be "" and not null when there is nothing to add.
    // Each line break in it gains two blanks, which lines the following lines up with the first.
    // The text is read as Latin-1, so a UTF-8 character outside ASCII in the table would come out
    // garbled.
    if (*c.details)
        text += QStringLiteral("  %1\n").arg(QString::fromLatin1(c.details).replace(QLatin1Char('\n'), QLatin1String("\n  ")));
    // get and set are the rows with this flag, and the function pointer tells them apart. Another
    // row given the flag would get the same list as get.
    if (c.flags & CliCommand::ByName)
        text += QStringLiteral("  Parameters: %1\n")
                    .arg(CliParameters::Names(c.run == cmdSet).join(QLatin1String(", ")));
    return text;
}

// The command list comes from the table, but the option texts name commands by hand: those for
// --json, --yes, --no-verify and --backup. A change to a row's Json, Erases, Verifies or Backs
// flag has to be repeated there.
QString cliUsage()
{
    QString text = QStringLiteral(
        "usage: brix-cli [--port NAME] [--baud RATE] [--no-quick] [--no-verify] [--demo] [-q] [--yes] [--json] "
        "[--color=auto|always|never] [--log FILE] [--trace FILE] COMMAND [ARGS]\n\n"
        "Configures Brix7 card readers on serial ports and USB HID interfaces.\n\n"
        "Options:\n"
        "  --port NAME     use this port instead of scanning: COM3, \"COM3 (ttyUSB0)\", HID1, or a device path\n"
        "  --baud RATE     2400, 4800, 9600, 14400 or 19200: the line speed for --port (default 19200); "
        "with a scan, the only rate tried\n"
        "  --no-quick      read register by register and write every value\n"
        "  --no-verify     do not read back what write, defaults, restore or set wrote (saves about half a second)\n"
        "  --demo          start the simulated reader and use it\n"
        "  -q              no step lines on stderr; NG lines and errors still show\n"
        "  --yes           erase without asking (test-eeprom, defaults)\n"
        "  --json          one JSON document on stdout (ports, scan, info, diff, check, provision, doctor)\n"
        "  --color=WHEN    colour the step lines: auto (when stderr is a terminal and NO_COLOR is empty), "
        "always, never\n"
        "  --log FILE      append one JSON line per operation on a reader to FILE (the README lists its fields)\n"
        "  --trace FILE    record every byte to and from the reader, time-stamped, in FILE (replaced), to "
        "send in with a fault report\n"
        "  --version       the program's version\n\n"
        "Commands:\n");
    // Trimmed because a command without arguments would otherwise end in a blank. Both loops below
    // use it, so the measured width and the printed text cannot drift apart.
    const auto head = [](const CliCommand &c) {
        return QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.synopsis)).trimmed();
    };
    // A first pass finds the column where the summaries start, two blanks past the longest head.
    // That is provision with 59 characters, so the column is 61 wide and "poll" is padded with 57
    // blanks.
    qsizetype width = 0;
    for (const CliCommand &c : kCommands)
        width = qMax(width, head(c).size() + 2);
    for (const CliCommand &c : kCommands)
        text += QStringLiteral("  %1%2\n").arg(head(c).leftJustified(width), QLatin1String(c.summary));
    text += QStringLiteral(
        "\nOptions may also follow the command; after -- everything is the command's.\n"
        "Without --port every command that needs a reader scans for one first.\n"
        "write, defaults, restore and provision take --backup DIR: the reader's configuration is saved there "
        "before it is overwritten.\n"
        "Exit codes: 0 success, 1 the operation failed (a step NG, a difference for diff), "
        "2 usage error, 3 no reader found, 4 the named port could not be opened (missing, permission, busy), "
        "130 interrupted (Ctrl-C).\n");
    return text;
}

// True means stop and return *rc, with the error already printed. On false *rc is left as it was,
// so the caller must not read it then.
bool emptyFileArgument(const QString &file, const QString &command, int *rc)
{
    // A name of blanks alone counts as empty too. The trimming is for this test only; the caller's
    // name keeps its blanks.
    if (!file.trimmed().isEmpty())
        return false;
    *rc = usageError(QStringLiteral("%1 needs a file name, not an empty one (is a variable unset?)").arg(command),
                     command);
    return true;
}

// Returns the exit code so that a command can report and leave in one statement. Both lines go to
// stderr, which keeps stdout free for a command's own output.
int usageError(const QString &message, const QString &command)
{
    // The message is an argument, not the format, so a percent sign the user typed prints as it
    // is. The converted bytes are a temporary that lives until the end of this statement, so the
    // pointer must not be kept for later.
    std::fprintf(stderr, "brix-cli: %s\n", message.toLocal8Bit().constData());
    if (!command.isEmpty())
        std::fprintf(stderr, "see brix-cli --help or brix-cli help %s\n", command.toLocal8Bit().constData());
    else
        std::fputs("see brix-cli --help\n", stderr);
    return ExitUsage;
}
