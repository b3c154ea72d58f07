// SPDX-License-Identifier: Apache-2.0
#include "protocol/ScanStore.h"
#include "transport/SerialPortNames.h"
#include "transport/UserStore.h"

#include <QDateTime>
#include <QStringList>

namespace {

const QString kLastCommPort = QStringLiteral("LastCommPort");
const QString kLastBaudRate = QStringLiteral("LastBaudRate");
const QString kDefaultPort = QStringLiteral("COM1");
constexpr qint32 kDefaultBaudRate = 19200;
const QString kGaveUpGroup = QStringLiteral("GaveUp");

/// A port's key in the group: "/" would open a group of its own.
QString portKey(const QString &szPort)
{
    QString szKey = szPort.trimmed().toUpper();
    szKey.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return szKey;
}

/// The section as stored; one written in another letter case (by hand, or by
/// an older release) is found as well.
QString storedSection(QSettings &store, const QString &szChkValue)
{
    const QString szSection = ScanStore::SectionName(szChkValue);
    if (store.childGroups().contains(szSection))
        return szSection;
    for (const QString &szGroup : store.childGroups()) {
        if (szGroup.compare(szSection, Qt::CaseInsensitive) == 0)
            return szGroup;
    }
    return szSection;
}

QString storedValue(const QString &szChkValue, const QString &szKey)
{
    // The same store the serial port numbers live in.
    UserStore store;
    store.beginGroup(storedSection(store, szChkValue));
    return store.value(szKey).toString();
}

} // namespace

QString ScanStore::SectionName(const QString &szChkValue)
{
    return szChkValue.toUpper();
}

QString ScanStore::LastCommPort(const QString &szChkValue)
{
    const QString szPort = storedValue(szChkValue, kLastCommPort).trimmed();
    return szPort.isEmpty() ? kDefaultPort : szPort;
}

qint32 ScanStore::LastBaudRate(const QString &szChkValue)
{
    bool bOk = false;
    const qint32 lRate = storedValue(szChkValue, kLastBaudRate).trimmed().toInt(&bOk);
    return bOk && lRate > 0 ? lRate : kDefaultBaudRate;
}

void ScanStore::Remember(const QString &szChkValue, const QString &szPort, qint32 lBaudRate)
{
    // A demo's port is gone with the demo; the next scan must not open it.
    if (SerialPortNames::isListedOnly(szPort))
        return;
    UserStore store;
    store.beginGroup(SectionName(szChkValue));
    store.setValue(kLastCommPort, szPort);
    store.setValue(kLastBaudRate, QString::number(lBaudRate));
}

void ScanStore::NoteGaveUp(const QString &szPort, bool bRegister)
{
    if (szPort.trimmed().isEmpty())
        return;
    UserStore store;
    store.beginGroup(kGaveUpGroup);
    // "TIME register" or "TIME identity".
    store.setValue(portKey(szPort), QStringLiteral("%1 %2")
                                        .arg(QDateTime::currentMSecsSinceEpoch())
                                        .arg(bRegister ? QStringLiteral("register") : QStringLiteral("identity")));
}

qint64 ScanStore::GaveUpAt(const QString &szPort, bool *pbRegister)
{
    if (szPort.trimmed().isEmpty())
        return 0;
    UserStore store;
    store.beginGroup(kGaveUpGroup);
    const QStringList fields = store.value(portKey(szPort)).toString().split(QLatin1Char(' '));
    bool bOk = false;
    const qint64 lAt = fields.value(0).toLongLong(&bOk);
    if (pbRegister)
        *pbRegister = fields.value(1) != QLatin1String("identity"); // unknown: the careful reading
    return bOk && lAt > 0 ? lAt : 0;
}

void ScanStore::ForgetGaveUp(const QString &szPort)
{
    UserStore store;
    store.beginGroup(kGaveUpGroup);
    if (store.contains(portKey(szPort)))
        store.remove(portKey(szPort));
}
