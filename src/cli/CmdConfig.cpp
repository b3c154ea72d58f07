// Commands on the whole configuration: read, write, diff, defaults, and the
// reader procedures test-eeprom and card.
#include <cstdio>

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "reader/CardTypes.h"
#include "session/ReaderSession.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"

namespace {

void printText(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printLine(const QString &line) { printText(line.toLocal8Bit() + '\n'); }

int usageError(CliSession &s, const QString &message)
{
    s.log().error(message);
    return ExitUsage;
}

/// A settings file must be one before the reader is touched; its unknown
/// keys are named now, once.
bool checkFile(CliSession &s, const QString &path)
{
    QString error;
    QStringList warnings;
    const bool ok = SettingsMerge::CheckFile(path, &error, &warnings);
    for (const QString &w : warnings)
        s.log().message(w);
    if (!ok)
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(path, error));
    return ok;
}

} // namespace

bool mergeSettingsFile(CliSession &s, const QString &path, ReaderSettings &settings)
{
    QString error;
    if (!SettingsMerge::MergeFile(path, settings, &error)) {
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(path, error));
        return false;
    }
    return true;
}

int cmdRead(CliSession &s, const QStringList &args)
{
    QString file;
    if (args.size() == 2 && args[0] == QLatin1String("-o"))
        file = args[1];
    else if (!args.isEmpty())
        return usageError(s, QStringLiteral("read takes [-o FILE]"));
    if (const int rc = s.connectReader())
        return rc;
    ReaderSettings settings;
    if (!s.reader().read(settings, s.quick()))
        return ExitFailed;
    const auto rows = ConvertRows::Of(settings);
    if (file.isEmpty()) {
        printText(modInfoFile::InfoFileText(settings, rows, false));
        return ExitOk;
    }
    QString error;
    if (!modInfoFile::SaveInfoFile(file, settings, rows, false, &error)) {
        s.log().error(QStringLiteral("Save %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    s.log().message(QStringLiteral("Save %1 OK").arg(file));
    return ExitOk;
}

int writeSettings(CliSession &s, ReaderSettings &settings)
{
    ValueReport report;
    const ReaderSession::WriteResult result = s.reader().write(settings, s.quick(), &report);
    if (!s.reportValues(report))
        return ExitFailed;
    return result == ReaderSession::WriteResult::Written ? ExitOk : ExitFailed;
}

int cmdWrite(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("write takes one settings file"));
    if (!checkFile(s, args[0]))
        return ExitFailed;
    if (const int rc = s.connectReader())
        return rc;
    // Keys the file does not hold keep the reader's values.
    ReaderSettings settings;
    if (!s.reader().read(settings, s.quick()) || !mergeSettingsFile(s, args[0], settings))
        return ExitFailed;
    return writeSettings(s, settings);
}

int cmdDiff(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("diff takes one settings file"));
    if (!checkFile(s, args[0]))
        return ExitFailed;
    if (const int rc = s.connectReader())
        return rc;
    ReaderSettings reader;
    if (!s.reader().read(reader, s.quick()))
        return ExitFailed;
    ReaderSettings file = reader;
    if (!mergeSettingsFile(s, args[0], file))
        return ExitFailed;
    const auto differences = SettingsDiff::Between(reader, file);
    for (const SettingDifference &d : differences)
        printLine(QStringLiteral("%1: reader %2, file %3").arg(d.key, d.readerValue, d.fileValue));
    return differences.isEmpty() ? ExitOk : ExitFailed;
}

int cmdDefaults(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("defaults takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    ReaderSettings settings;
    ValueReport report;
    QString error;
    const QString path = modInfoFile::DefaultIniPath();
    const auto result = s.reader().writeDefaults(path, settings, s.quick(), &report, &error);
    if (!error.isEmpty())
        s.log().error(QStringLiteral("%1: %2").arg(path, error));
    if (!s.reportValues(report))
        return ExitFailed;
    return result == ReaderSession::WriteResult::Written ? ExitOk : ExitFailed;
}

int cmdTestEeprom(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("test-eeprom takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    const auto result = s.reader().testEeprom([&s] { return s.interrupted(); });
    return result == modBrix7::EepromResult::Passed ? ExitOk : ExitFailed;
}

int cmdCard(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("card takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    const modBrix7::CardReading card = s.reader().readCard(true);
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
