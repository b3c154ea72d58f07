// SPDX-License-Identifier: Apache-2.0
#include "hid/modPlex.h"
#include "hid/Plexio.h"

#include <QMetaObject>

#include "base/EventWait.h"

namespace modPlex {

namespace {
QString g_szDeviceNameFormat;
}

int PlexioCallback(int hPlex, void *context, int code, int param)
{
    auto *oPlexio = static_cast<Plexio *>(context);
    if (!oPlexio)
        return 0;
    // The library's "current event" text is only certain while the callback
    // runs, so it is taken here, before the event changes threads.
    const QString szText = Plexio::IsDeviceEvent(code) ? oPlexio->ParamString(hPlex) : QString();
    // Whether a transaction runs is judged when the event happens, not when
    // it is delivered: a transaction may end while the event is queued.
    const bool bDuringCmd = oPlexio->m_bCmdRunningShared.load();
    oPlexio->m_inbox->post([oPlexio, hPlex, code, param, szText, bDuringCmd] {
        oPlexio->DeliverPlexioProc(hPlex, code, param, szText, bDuringCmd, true);
    });
    return 0;
}

void SetDeviceNameFormat(const QString &szFormat) { g_szDeviceNameFormat = szFormat; }

QString DeviceNameFormat() { return g_szDeviceNameFormat; }

QString ApplyDeviceNameFormat(const QString &szPort, const QString &szProduct)
{
    const QString szName = szProduct.trimmed();
    if (g_szDeviceNameFormat.isEmpty() || szName.isEmpty())
        return szPort;
    QString szSuffix = g_szDeviceNameFormat;
    szSuffix.replace(QLatin1String("{Name}"), szName);
    return szPort + szSuffix;
}

QString FormatDeviceName(const Plexio *oPlexio, const QString &szPort)
{
    if (g_szDeviceNameFormat.isEmpty() || !oPlexio || szPort.isEmpty())
        return szPort;
    return ApplyDeviceNameFormat(szPort, oPlexio->GetDeviceProduct(szPort));
}

QString StripDeviceName(const QString &szText)
{
    for (const QChar cut : {QLatin1Char(' '), QLatin1Char('('), QLatin1Char('[')}) {
        const qsizetype at = szText.indexOf(cut);
        if (at >= 0)
            return szText.left(at);
    }
    return szText;
}

void Delay(int ms) { EventWait::Sleep(ms); }

} // namespace modPlex
