// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"

#include <algorithm>
#include <cstdio>

#include <QCommandLineParser>
#include <QFile>
#include <QObject>

#include "SimControl.h"
#include "SimReader.h"
#include "textenc/Latin1.h"

namespace simoptions {

// Declares the command-line options that the front ends share and applies those that describe the
// reader. The add functions must run before the parser parses, and applyReaderOptions afterwards,
// on a reader that is then changed in place. It stops at the first bad value with a reason in the
// error text; a register file is read and checked as a whole before the reader sees it.
void addFrontEndOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("hid"),
                      QStringLiteral("Serve the reader behind a simulated USB HID interface module on this Unix "
                                     "socket instead of a pseudo-terminal (brix-sim --hid SOCKET --help lists the "
                                     "module's options)."),
                      QStringLiteral("SOCKET")});
    parser.addOption({QStringLiteral("no-control"),
                      QStringLiteral("Ignore standard input and run until terminated (for use by hand).")});
}

bool controlled(const QCommandLineParser &parser)
{
    return !parser.isSet(QStringLiteral("no-control"));
}

void addReaderOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("registers"),
                      QStringLiteral("Register contents at start: 1024 hexadecimal digits, blanks ignored "
                                     "(default: all FF)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("version"), QStringLiteral("Answer to \"V\" after the A."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("poll"), QStringLiteral("Answer to \"D\" after the A and comma."),
                      QStringLiteral("TEXT")});
    // The option may be repeated, which is why it is read with values() and not value(). The names
    // in the help come from the same simfault module that parses them.
    parser.addOption({QStringLiteral("fault"),
                      QStringLiteral("Switch a fault on (repeatable): %1.")
                          .arg(simfault::names().join(QStringLiteral(", "))),
                      QStringLiteral("NAME[=ARG]")});
    parser.addOption({QStringLiteral("write-log"), QStringLiteral("Print each register write on stderr.")});
}

namespace {

// The reader's registers are replaced only at the very end, so a file that cannot be read or
// parsed leaves them untouched.
bool loadRegisters(const QString &path, SimReader &reader, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the register file %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray bytes;
    if (!SimControl::parseRegisterHex(QString::fromLatin1(file.readAll()), &bytes)) {
        *error = QStringLiteral("the register file %1 must hold exactly 1024 hexadecimal digits").arg(path);
        return false;
    }
    SimReader::Registers regs;
    // The copy has no bounds check of its own. It relies on the parse above to accept only 1024
    // digits, which are the 512 bytes the array holds.
    std::copy(bytes.cbegin(), bytes.cend(), regs.begin());
    reader.setRegisters(regs);
    return true;
}

} // namespace

bool applyReaderOptions(const QCommandLineParser &parser, SimReader &reader, QString *error)
{
    // The file is loaded only when the option is set, and the text in error then comes from
    // loadRegisters.
    if (parser.isSet(QStringLiteral("registers")) && !loadRegisters(parser.value(QStringLiteral("registers")), reader, error))
        return false;
    // Version and poll text have no parser default, so without the option the reader keeps its
    // built-in text.
    if (parser.isSet(QStringLiteral("version")))
        reader.setVersionText(textenc::toBytes(parser.value(QStringLiteral("version"))));
    if (parser.isSet(QStringLiteral("poll")))
        reader.setPollText(textenc::toBytes(parser.value(QStringLiteral("poll"))));
    for (const QString &text : parser.values(QStringLiteral("fault"))) {
        // A bad fault ends the call, but options and faults applied before it stay in the reader;
        // the caller is expected to give up on false.
        const std::optional<SimFaultSetting> setting = simfault::parse(text, error);
        if (!setting)
            return false;
        reader.setFault(*setting, true);
    }
    if (parser.isSet(QStringLiteral("write-log"))) {
        // Prints the index in decimal and the value in hexadecimal, for example "write 16=FF". The
        // reader is also the context, so the connection ends with it.
        QObject::connect(&reader, &SimReader::registerWritten, &reader, [](int index, quint8 value) {
            std::fprintf(stderr, "brix-sim: write %d=%02X\n", index, value);
        });
    }
    return true;
}

} // namespace simoptions
