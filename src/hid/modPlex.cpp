#include "hid/modPlex.h"
#include "hid/Plexio.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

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
    QMetaObject::invokeMethod(
        oPlexio,
        [oPlexio, hPlex, code, param, szText] {
            oPlexio->DeliverPlexioProc(hPlex, code, param, szText);
        },
        Qt::QueuedConnection);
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

void Delay(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

} // namespace modPlex
