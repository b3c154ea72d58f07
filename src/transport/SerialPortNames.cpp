#include "transport/SerialPortNames.h"
#include "transport/UserStore.h"

#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace {

const char kGroup[] = "SerialPortNumbers";
constexpr int kMaxNumber = 0x7FFF; // port numbers travel as 16-bit integers

QString identity(const QString &szPath)
{
    // A symbolic link (/dev/serial/by-id/...) is the same device as its target.
    const QString szCanonical = QFileInfo(szPath).canonicalFilePath();
    return szCanonical.isEmpty() ? szPath : szCanonical;
}

/// Paths added by addListedPath(), for the life of the process.
QStringList &listedPaths()
{
    static QStringList paths;
    return paths;
}

QList<SerialPortNames::EnvEntry> environmentEntries()
{
    QList<SerialPortNames::EnvEntry> entries =
        SerialPortNames::parseEnvironment(qEnvironmentVariable("BRIX_SERIAL_PORTS"));
    for (const QString &szPath : listedPaths())
        entries.append({0, szPath});
    return entries;
}

/// Remembered numbers: number -> path.
QMap<int, QString> storedNumbers(QSettings &store)
{
    QMap<int, QString> numbers;
    store.beginGroup(QLatin1String(kGroup));
    for (const QString &szKey : store.childKeys()) {
        bool bOk = false;
        const int iNumber = szKey.toInt(&bOk);
        if (bOk && iNumber >= 1 && iNumber <= kMaxNumber)
            numbers.insert(iNumber, store.value(szKey).toString());
    }
    store.endGroup();
    return numbers;
}

/// The number of one device; pins first, then the store, else a new one.
int resolveNumber(const QString &szPath, const QList<SerialPortNames::EnvEntry> &pins,
                  QSettings &store, QMap<int, QString> &stored)
{
    const QString szId = identity(szPath);
    for (const auto &pin : pins) {
        if (pin.iNumber != 0 && identity(pin.szPath) == szId)
            return pin.iNumber;
    }
    auto isPinned = [&pins](int iNumber) {
        return std::any_of(pins.cbegin(), pins.cend(),
                           [iNumber](const auto &pin) { return pin.iNumber == iNumber; });
    };
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // A pin overrides a remembered number; the device then gets a new one.
        if (identity(it.value()) == szId && !isPinned(it.key()))
            return it.key();
    }
    for (int iNumber = 1; iNumber <= kMaxNumber; ++iNumber) {
        if (stored.contains(iNumber) || isPinned(iNumber))
            continue;
        stored.insert(iNumber, szPath);
        store.setValue(QLatin1String(kGroup) + QLatin1Char('/') + QString::number(iNumber), szPath);
        return iNumber;
    }
    return 0;
}

} // namespace

QList<SerialPortNames::EnvEntry> SerialPortNames::parseEnvironment(const QString &szValue)
{
    QList<EnvEntry> entries;
    for (const QString &szRaw : szValue.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString szEntry = szRaw.trimmed();
        const qsizetype lEq = szEntry.indexOf(QLatin1Char('='));
        EnvEntry entry;
        if (lEq < 0) {
            entry.szPath = szEntry;
        } else {
            entry.iNumber = numberFromName(szEntry.left(lEq).trimmed());
            entry.szPath = szEntry.mid(lEq + 1).trimmed();
            // "COMn=" must name a number; "COMx=PATH" is a typo, not a path.
            if (entry.iNumber == 0)
                continue;
        }
        if (!entry.szPath.isEmpty())
            entries.append(entry);
    }
    return entries;
}

int SerialPortNames::numberFromName(const QString &szName)
{
    if (szName.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) != 0)
        return 0;
    qint64 lNumber = 0;
    for (qsizetype i = 3; i < szName.size() && szName.at(i).isDigit(); ++i) {
        lNumber = lNumber * 10 + szName.at(i).digitValue();
        if (lNumber > kMaxNumber)
            return 0;
    }
    return int(lNumber);
}

QString SerialPortNames::shortName(const QString &szPath)
{
    if (szPath.startsWith(QLatin1String("/dev/")))
        return szPath.mid(5);
    return QFileInfo(szPath).fileName();
}

QString SerialPortNames::displayName(const Port &port)
{
    return QStringLiteral("COM%1 (%2)").arg(port.iNumber).arg(port.szShortName);
}

void SerialPortNames::addListedPath(const QString &szPath)
{
    if (!szPath.isEmpty() && !listedPaths().contains(szPath))
        listedPaths().append(szPath);
}

QList<SerialPortNames::Port> SerialPortNames::ports()
{
    const QList<EnvEntry> pins = environmentEntries();
    QStringList paths;
    QStringList identities;
    auto add = [&paths, &identities](const QString &szPath) {
        const QString szId = identity(szPath);
        if (!identities.contains(szId)) {
            identities.append(szId);
            paths.append(szPath);
        }
    };
    for (const EnvEntry &entry : pins)
        add(entry.szPath);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        add(info.systemLocation());

    UserStore store;
    QMap<int, QString> stored = storedNumbers(store);
    QList<Port> list;
    for (const QString &szPath : paths) {
        const int iNumber = resolveNumber(szPath, pins, store, stored);
        if (iNumber == 0)
            continue;
        const bool bTaken = std::any_of(list.cbegin(), list.cend(),
                                        [iNumber](const Port &p) { return p.iNumber == iNumber; });
        if (!bTaken) // two pins on one number: the first one listed wins
            list.append(Port{iNumber, szPath, shortName(szPath)});
    }
    std::sort(list.begin(), list.end(),
              [](const Port &a, const Port &b) { return a.iNumber < b.iNumber; });
    return list;
}

int SerialPortNames::numberForPath(const QString &szPath)
{
    if (szPath.isEmpty())
        return 0;
    UserStore store;
    QMap<int, QString> stored = storedNumbers(store);
    return resolveNumber(szPath, environmentEntries(), store, stored);
}

QString SerialPortNames::pathForNumber(int iNumber)
{
    if (iNumber < 1)
        return QString();
    const QList<EnvEntry> pins = environmentEntries();
    for (const EnvEntry &pin : pins) {
        if (pin.iNumber == iNumber)
            return pin.szPath;
    }
    UserStore store;
    const QMap<int, QString> stored = storedNumbers(store);
    return stored.value(iNumber);
}
