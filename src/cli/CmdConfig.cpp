// SPDX-License-Identifier: Apache-2.0
// Commands on the whole configuration: read, write, diff, defaults, and the
// reader procedures test-eeprom and card.
#include <cstdio>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include "cli/CliOutput.h"
#include "cli/CliParameters.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "reader/CardTypes.h"
#include "session/ReaderSession.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"

namespace {

void printLine(const QString &line) { stdOut().line(line); }

int usageError(CliSession &s, const QString &message)
{
    return ::usageError(message, s.options().command);
}

/// A settings file must be one before the reader is touched; its unknown
/// keys are named now, once.
bool checkFile(CliSession &s, const QString &path)
{
    QString error;
    QStringList warnings;
    const bool ok = SettingsMerge::CheckFile(path, &error, &warnings);
    for (const QString &w : warnings)
        s.log().error(w); // a mistyped key must show under -q too
    if (!ok)
        reportOpenFailure(s, path, error);
    return ok;
}

/// test-eeprom and defaults overwrite the whole configuration: on a terminal
/// the user says yes first; a script says --yes. ExitOk to go ahead.
int confirmErase(CliSession &s)
{
    if (s.options().yes)
        return ExitOk;
    const QString command = s.options().command;
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1)
        return usageError(s, QStringLiteral("%1 overwrites the reader's whole configuration; add --yes to go ahead")
                                 .arg(command));
    std::fprintf(stderr, "%s overwrites the reader's whole configuration. Continue? [y/N] ",
                 command.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString answer = QTextStream(stdin).readLine().trimmed().toLower();
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
        return ExitOk;
    s.log().error(QStringLiteral("%1 not confirmed; the reader was not touched").arg(command));
    return ExitFailed;
}

} // namespace

bool readSettings(CliSession &s, ReaderSettings &settings)
{
    const bool bQuick = s.quick();
    return s.call([&](ReaderSession &r) { return r.read(settings, bQuick); });
}

bool mergeSettingsFile(CliSession &s, const QString &path, ReaderSettings &settings)
{
    QString error;
    if (!SettingsMerge::MergeFile(path, settings, &error)) {
        reportOpenFailure(s, path, error);
        return false;
    }
    return true;
}

void reportOpenFailure(CliSession &s, const QString &path, const QString &error)
{
    QStringList lines = error.split(QLatin1Char('\n'));
    const QString verdict = lines.takeLast();
    for (const QString &line : lines)
        s.log().error(line);
    s.log().error(QStringLiteral("Open %1 NG: %2").arg(path, verdict));
}

int cmdRead(CliSession &s, const QStringList &args)
{
    QString file;
    if (args.size() == 2 && args[0] == QLatin1String("-o"))
        file = args[1];
    else if (!args.isEmpty())
        return usageError(s, QStringLiteral("read takes [-o FILE]"));
    QString error;
    if (!file.isEmpty() && !OutputFile::IsStdout(file) && !OutputFile::Usable(file, &error))
        return usageError(s, error);
    if (const int rc = s.connectReader())
        return rc;
    ReaderSettings settings;
    if (!readSettings(s, settings))
        return ExitFailed;
    const QByteArray text = modInfoFile::InfoFileText(settings, ConvertRows::Of(settings), false);
    if (file.isEmpty() || OutputFile::IsStdout(file))
        return stdOut().write(text) ? ExitOk : ExitFailed;
    if (!OutputFile::Write(file, text, &error)) {
        s.log().error(QStringLiteral("Save %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    s.log().message(QStringLiteral("Save %1 OK").arg(file));
    return ExitOk;
}

int writeSettings(CliSession &s, ReaderSettings &settings, const ReaderSettings &current, bool bOnlyWritten)
{
    return writeConfiguration(s, settings, current, bOnlyWritten);
}

int cmdWrite(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("write takes one settings file"));
    if (int rc = ExitUsage; emptyFileArgument(args[0], s.options().command, &rc))
        return rc;
    if (!checkFile(s, args[0]))
        return ExitFailed;
    ReaderSettings current;
    if (const int rc = readBeforeWrite(s, args[0], current))
        return rc;
    // Keys the file does not hold keep the reader's values.
    ReaderSettings settings = current;
    if (!mergeSettingsFile(s, args[0], settings))
        return ExitFailed;
    return writeSettings(s, settings, current);
}

int cmdDiff(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("diff takes one settings file"));
    if (int rc = ExitUsage; emptyFileArgument(args[0], s.options().command, &rc))
        return rc;
    if (!checkFile(s, args[0]))
        return ExitFailed;
    if (const int rc = s.connectReader())
        return rc;
    ReaderSettings reader;
    if (!readSettings(s, reader))
        return ExitFailed;
    ReaderSettings file = reader;
    if (!mergeSettingsFile(s, args[0], file))
        return ExitFailed;
    const auto differences = SettingsDiff::Between(reader, file);
    if (s.options().json) {
        QJsonArray list;
        for (const SettingDifference &d : differences)
            list.append(SettingsDiff::ToJson(d, QStringLiteral("reader"), QStringLiteral("file")));
        stdOut().write(QJsonDocument(QJsonObject{{"differences", list}}).toJson());
    } else {
        for (const SettingDifference &d : differences)
            printLine(QStringLiteral("%1: reader %2, file %3").arg(d.key, d.readerValue, d.fileValue));
    }
    return differences.isEmpty() ? ExitOk : ExitFailed;
}

int cmdDefaults(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("defaults takes no arguments"));
    if (const int rc = confirmErase(s))
        return rc;
    if (const int rc = s.connectReader())
        return rc;
    // Read first, whatever the options: a write that stops part-way can then
    // say which of the changes reached the reader.
    return writeDefaultsRecorded(s, modInfoFile::DefaultIniPath());
}

int cmdTestEeprom(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("test-eeprom takes no arguments"));
    if (const int rc = confirmErase(s))
        return rc;
    if (const int rc = s.connectReader())
        return rc;
    // Ctrl-C lets the block in progress finish; the test then logs its end.
    s.setInterruptFinishesStep(true);
    const auto result = s.call([stop = s.eepromStopRequested()](ReaderSession &r) { return r.testEeprom(stop); });
    return result == modBrix7::EepromResult::Passed ? ExitOk : ExitFailed;
}

int cmdCard(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("card takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    const modBrix7::CardReading card = s.call([](ReaderSession &r) { return r.readCard(true); });
    using Status = modBrix7::CardReading::Status;
    switch (card.status) {
    case Status::NoAnswer:
        s.log().error(QStringLiteral("Can't Get Card Info!"));
        return ExitFailed;
    case Status::NoCard:
        printLine(QStringLiteral("no card"));
        return ExitOk;
    case Status::UnknownType:
        printLine(QStringLiteral("type: %1 (unknown)").arg(card.CardType));
        return ExitFailed;
    case Status::Card:
        break;
    }
    const CardTypeInfo *type = CardTypes::byCode(card.CardType);
    printLine(QStringLiteral("type: %1 (%2)").arg(card.CardType).arg(QLatin1String(type ? type->Name : "?")));
    printLine(QStringLiteral("id: %1").arg(card.CardID));
    return ExitOk;
}

namespace {

/// The descriptor of a parameter the user named, or a usage error that
/// suggests the closest name.
const ParameterDescriptor *namedParameter(CliSession &s, const QString &name, int *rc)
{
    if (const ParameterDescriptor *d = CliParameters::Find(name))
        return d;
    QString message = QStringLiteral("no parameter or register \"%1\"").arg(name);
    const QString closest = closestName(name, CliParameters::Names());
    if (!closest.isEmpty())
        message += QStringLiteral("; did you mean \"%1\"?").arg(closest);
    *rc = usageError(s, message + QStringLiteral(" (get --all lists them)"));
    return nullptr;
}

} // namespace

int cmdGetParameter(CliSession &s, const QStringList &args)
{
    const bool bAll = args == QStringList{QStringLiteral("--all")};
    int rc = ExitUsage;
    const ParameterDescriptor *d = bAll ? nullptr : namedParameter(s, args.value(0), &rc);
    if (!bAll && !d)
        return rc;
    if ((rc = s.connectReader()))
        return rc;
    ReaderSettings settings;
    if (!readSettings(s, settings))
        return ExitFailed;
    for (const QString &line : bAll ? CliParameters::AllLines(settings) : CliParameters::ValueLines(*d, settings))
        printLine(line);
    return ExitOk;
}

int cmdSetParameter(CliSession &s, const QStringList &args)
{
    int rc = ExitUsage;
    const ParameterDescriptor *d = namedParameter(s, args.value(0), &rc);
    if (!d)
        return rc;
    // A value of the wrong kind is refused before any port is touched.
    ReaderSettings scratch;
    QString error;
    if (!CliParameters::Settable(*d) || !CliParameters::SetValue(*d, scratch, args.value(1), &error))
        return usageError(s, error.isEmpty() ? QStringLiteral("%1 is a table; set it with write FILE").arg(args[0])
                                             : error);
    if ((rc = s.connectReader()))
        return rc;
    ReaderSettings current;
    if (!readSettings(s, current))
        return ExitFailed;
    ReaderSettings settings = current;
    CliParameters::SetValue(*d, settings, args.value(1), &error);
    return writeSettings(s, settings, current, true);
}
