// Commands on the whole configuration: read, write, diff, defaults, and the
// reader procedures test-eeprom and card.
#include <cstdio>

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/SettingsDiff.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/ControlNames.h"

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

/// The register module bound to the session's engine and log.
struct Brix7 {
    explicit Brix7(CliSession &s) : quick(!s.options().noQuick)
    {
        module.InitBrix7(&s.engine(), [&s](const QString &m) { s.log().message(m); });
    }
    modBrix7 module;
    bool quick;
};

} // namespace

bool mergeSettingsFile(CliSession &s, const QString &path, ReaderSettings &settings)
{
    const auto readerTable = settings.CardInfo;
    QString error;
    bool bHasTable = false;
    if (!modInfoFile::OpenInfoFile(path, settings, nullptr, &error, &bHasTable)) {
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(path, error));
        return false;
    }
    // Loading empties the convert table; a file that holds none leaves the
    // reader's as it is, like every other key the file leaves out.
    if (!bHasTable)
        settings.CardInfo = readerTable;
    return true;
}

namespace {

/// A settings file must be readable before the reader is touched.
bool checkFile(CliSession &s, const QString &path)
{
    ReaderSettings scratch;
    return mergeSettingsFile(s, path, scratch);
}

} // namespace

int cmdRead(CliSession &s, const QStringList &args)
{
    QString file;
    if (args.size() == 2 && args[0] == QLatin1String("-o"))
        file = args[1];
    else if (!args.isEmpty())
        return usageError(s, QStringLiteral("read takes [-o FILE]"));
    if (const int rc = s.connectReader())
        return rc;
    Brix7 b(s);
    ReaderSettings settings;
    if (!b.module.GetBrixInfo(settings, b.quick))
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

int cmdWrite(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("write takes one settings file"));
    if (!checkFile(s, args[0]))
        return ExitFailed;
    if (const int rc = s.connectReader())
        return rc;
    Brix7 b(s);
    // Keys the file does not hold keep the reader's values.
    ReaderSettings settings;
    if (!b.module.GetBrixInfo(settings, b.quick) || !mergeSettingsFile(s, args[0], settings))
        return ExitFailed;
    return b.module.SetBrixInfo(settings, b.quick) ? ExitOk : ExitFailed;
}

int cmdDiff(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(s, QStringLiteral("diff takes one settings file"));
    if (!checkFile(s, args[0]))
        return ExitFailed;
    if (const int rc = s.connectReader())
        return rc;
    Brix7 b(s);
    ReaderSettings reader;
    if (!b.module.GetBrixInfo(reader, b.quick))
        return ExitFailed;
    ReaderSettings file = reader;
    if (!mergeSettingsFile(s, args[0], file))
        return ExitFailed;
    const auto differences = diffSettings(reader, file);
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
    Brix7 b(s);
    ReaderSettings settings;
    const auto load = [&s](ReaderSettings &into) {
        QString error;
        const QString path = modInfoFile::DefaultIniPath();
        const bool ok = modInfoFile::OpenInfoFile(path, into, nullptr, &error);
        if (!ok)
            s.log().message(QStringLiteral("%1: %2").arg(path, error));
        return ok;
    };
    return b.module.WriteDefaults(settings, load, b.quick) ? ExitOk : ExitFailed;
}

int cmdTestEeprom(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("test-eeprom takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    Brix7 b(s);
    const auto result = b.module.EepromTest([&s] { return s.interrupted(); });
    return result == modBrix7::EepromResult::Passed ? ExitOk : ExitFailed;
}

int cmdCard(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(s, QStringLiteral("card takes no arguments"));
    if (const int rc = s.connectReader())
        return rc;
    Brix7 b(s);
    const modBrix7::CardReading card = b.module.ReadCard(true);
    using Status = modBrix7::CardReading::Status;
    switch (card.status) {
    case Status::NoAnswer:
        s.log().error(QStringLiteral("Read Card NG"));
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
    static const char *const kNames[] = {"Mifare 1K", "Mifare 4K", "UltraLight", "DESFire", "EM125K"};
    printLine(QStringLiteral("type: %1 (%2)").arg(card.CardType).arg(QLatin1String(kNames[card.CardType - 1])));
    printLine(QStringLiteral("id: %1").arg(card.CardID));
    return ExitOk;
}
