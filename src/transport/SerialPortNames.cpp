// SPDX-License-Identifier: Apache-2.0
#include "transport/SerialPortNames.h"
#include "transport/UserStore.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <mutex>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kGroup[] = "SerialPortNumbers";
constexpr int kMaxNumber = 0x7FFF; // port numbers travel as 16-bit integers

QString identity(const QString &szPath)
{
    // A symbolic link (/dev/serial/by-id/...) is the same device as its target.
    const QString szCanonical = QFileInfo(szPath).canonicalFilePath();
    return szCanonical.isEmpty() ? szPath : szCanonical;
}

/// Engines in several threads (one per port while provisioning) number ports
/// at the same time; this guards the process's listed paths and numbers, and
/// the assignment of new numbers.
std::recursive_mutex &namesMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

/// Paths added by addListedPath(), for the life of the process.
QStringList &listedPaths()
{
    static QStringList paths;
    return paths;
}

/// Numbers given to listed paths: they live as long as the process and are
/// never written to the store, so a later run cannot take them for ports.
QMap<int, QString> &listedNumbers()
{
    static QMap<int, QString> numbers;
    return numbers;
}

/// Set once the store would not take a new number (a service account
/// without a writable home): from then on new numbers live for this run
/// only, like listed ones, and the user is told once.
bool &storeUnwritable()
{
    static bool bUnwritable = false;
    return bUnwritable;
}

std::function<void(const QString &)> &storeWarningHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

/// Writes a new number to the store; false when the store cannot be written.
bool storeNumber(QSettings &store, int iNumber, const QString &szPath)
{
    if (storeUnwritable())
        return false;
    const QString szKey = QLatin1String(kGroup) + QLatin1Char('/') + QString::number(iNumber);
    store.setValue(szKey, szPath);
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    store.remove(szKey);
    storeUnwritable() = true;
    if (storeWarningHandler())
        storeWarningHandler()(QStringLiteral("Cannot save port numbers in %1; they hold for this run only. "
                                             "Set XDG_CONFIG_HOME to a folder this user may write to keep them.")
                                  .arg(store.fileName()));
    return false;
}

bool isListedPath(const QString &szId)
{
    return std::any_of(listedPaths().cbegin(), listedPaths().cend(),
                       [&szId](const QString &szPath) { return identity(szPath) == szId; });
}

/// A pseudo-terminal's number is handed out again once it is closed: a
/// remembered one may now be another program's terminal.
bool isPseudoTerminal(const QString &szPath)
{
    return identity(szPath).startsWith(QLatin1String("/dev/pts/"));
}

QList<SerialPortNames::EnvEntry> environmentEntries()
{
    QList<SerialPortNames::EnvEntry> entries =
        SerialPortNames::parseEnvironment(qEnvironmentVariable("BRIX_SERIAL_PORTS"));
    // Read only: a provisioning run lists ports from several threads at once.
    for (const QString &szPath : std::as_const(listedPaths()))
        entries.append({0, szPath});
    return entries;
}

/// Whether BRIX_SERIAL_PORTS or addListedPath() names the device.
bool namedInEnvironment(const QString &szPath)
{
    const QString szId = identity(szPath);
    const QList<SerialPortNames::EnvEntry> entries = environmentEntries();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&szId](const SerialPortNames::EnvEntry &entry) { return identity(entry.szPath) == szId; });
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
    const bool bListed = isListedPath(szId);
    QMap<int, QString> &listed = listedNumbers();
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        if (identity(it.value()) == szId && !isPinned(it.key()))
            return it.key();
    }
    for (auto it = stored.cbegin(); it != stored.cend() && !bListed; ++it) {
        // A pin overrides a remembered number; the device then gets a new one.
        if (identity(it.value()) == szId && !isPinned(it.key()))
            return it.key();
    }
    for (int iNumber = 1; iNumber <= kMaxNumber; ++iNumber) {
        if (stored.contains(iNumber) || listed.contains(iNumber) || isPinned(iNumber))
            continue;
        if (bListed || !storeNumber(store, iNumber, szPath)) {
            listed.insert(iNumber, szPath);
            return iNumber;
        }
        stored.insert(iNumber, szPath);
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

void SerialPortNames::setStoreWarningHandler(std::function<void(const QString &)> handler)
{
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
    storeWarningHandler() = std::move(handler);
}

void SerialPortNames::addListedPath(const QString &szPath)
{
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
    if (!szPath.isEmpty() && !listedPaths().contains(szPath))
        listedPaths().append(szPath);
}

QList<SerialPortNames::Port> SerialPortNames::ports()
{
    // Listing the system's ports reads sysfs for every tty: tens of
    // milliseconds that the other threads' look-ups need not wait for.
    QStringList systemPaths;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        systemPaths.append(info.systemLocation());
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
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
    for (const QString &szPath : std::as_const(systemPaths))
        add(szPath);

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
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
    // A device that is gone keeps its number; a file that is no terminal gets none.
    if (szPath.isEmpty() || (QFileInfo::exists(szPath) && !isSerialDevice(szPath)))
        return 0;
    // A typed pseudo-terminal is for this run only, like a listed path.
    if (isPseudoTerminal(szPath) && !namedInEnvironment(szPath))
        addListedPath(szPath);
    UserStore store;
    QMap<int, QString> stored = storedNumbers(store);
    return resolveNumber(szPath, environmentEntries(), store, stored);
}

QString SerialPortNames::pathForNumber(int iNumber)
{
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
    if (iNumber < 1)
        return QString();
    const QList<EnvEntry> pins = environmentEntries();
    for (const EnvEntry &pin : pins) {
        if (pin.iNumber == iNumber)
            return pin.szPath;
    }
    if (listedNumbers().contains(iNumber))
        return listedNumbers().value(iNumber);
    UserStore store;
    const QString szStored = storedNumbers(store).value(iNumber);
    return isPseudoTerminal(szStored) && !namedInEnvironment(szStored) ? QString() : szStored;
}

bool SerialPortNames::isListedOnly(const QString &szName)
{
    const std::lock_guard<std::recursive_mutex> lock(namesMutex());
    return listedNumbers().contains(numberFromName(szName));
}

bool SerialPortNames::isSerialDevice(const QString &szPath)
{
    const QByteArray bPath = QFile::encodeName(szPath);
    struct stat st {};
    if (::stat(bPath.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // O_NONBLOCK: a modem line does not wait for carrier; O_NOCTTY: the
    // device does not become this process's terminal.
    const int fd = ::open(bPath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // not ours to open: opening the port says why
    const bool bTty = ::isatty(fd) == 1;
    ::close(fd);
    return bTty;
}
