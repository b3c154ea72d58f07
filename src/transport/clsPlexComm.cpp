#include "transport/clsPlexComm.h"
#include "hid/Plexio.h"
#include "hid/PlexioLibrary.h"
#include "hid/modPlex.h"
#include "transport/PortAccess.h"
#include "transport/clsMSCommEvent.h"

namespace {
constexpr int kRestorePauseMs = 50;
}

clsPlexComm::clsPlexComm(QObject *parent) : QObject(parent) {}

clsPlexComm::~clsPlexComm() = default;

void clsPlexComm::Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent)
{
    if (m_oPlexComm)
        disconnect(m_oPlexComm, nullptr, this, nullptr);
    m_oPlexComm = qobject_cast<Plexio *>(oCommObj);
    m_oRelay = oMSCommEvent;
    if (m_oPlexComm)
        connect(m_oPlexComm, &Plexio::OnComm, this, &clsPlexComm::m_oPlexComm_OnComm);
}

void clsPlexComm::m_oPlexComm_OnComm()
{
    if (m_oRelay)
        m_oRelay->RaiseOnComm(this);
}

// Members passed straight to the component; without one they answer 0, false
// or empty.
#define PLEX_GET(type, name, fallback) \
    type clsPlexComm::name() const { return m_oPlexComm ? m_oPlexComm->name() : fallback; }
#define PLEX_SET(type, setter) \
    void clsPlexComm::setter(type value) \
    { \
        if (m_oPlexComm) \
            m_oPlexComm->setter(value); \
    }

PLEX_GET(bool, Break, false)
PLEX_SET(bool, setBreak)
PLEX_GET(bool, CDHolding, false)
PLEX_GET(qint32, CommID, 0)
PLEX_GET(bool, CTSHolding, false)
PLEX_GET(bool, DSRHolding, false)
PLEX_GET(bool, DTREnable, false)
PLEX_SET(bool, setDTREnable)
PLEX_GET(bool, EOFEnable, false)
PLEX_SET(bool, setEOFEnable)
PLEX_GET(qint32, HandShaking, 0)
PLEX_SET(qint32, setHandShaking)
PLEX_GET(qint32, InBufferCount, 0)
PLEX_SET(qint32, setInBufferCount)
PLEX_GET(qint32, InBufferSize, 0)
PLEX_SET(qint32, setInBufferSize)
PLEX_GET(qint32, InputLen, 0)
PLEX_SET(qint32, setInputLen)
PLEX_GET(qint32, InputMode, 0)
PLEX_SET(qint32, setInputMode)
PLEX_GET(bool, NullDiscard, false)
PLEX_SET(bool, setNullDiscard)
PLEX_GET(qint32, OutBufferCount, 0)
PLEX_SET(qint32, setOutBufferCount)
PLEX_GET(qint32, OutBufferSize, 0)
PLEX_SET(qint32, setOutBufferSize)
PLEX_GET(QString, ParityReplace, QString())
PLEX_SET(const QString &, setParityReplace)
PLEX_GET(bool, PortOpen, false)
PLEX_GET(qint32, RThreshold, 0)
PLEX_SET(qint32, setRThreshold)
PLEX_GET(bool, RTSEnable, false)
PLEX_GET(QString, Settings, QString())
PLEX_SET(const QString &, setSettings)
PLEX_GET(qint32, SThreshold, 0)
PLEX_SET(qint32, setSThreshold)
PLEX_GET(qint32, CommEvent, 0)

#undef PLEX_GET
#undef PLEX_SET

QByteArray clsPlexComm::CommInput()
{
    if (!m_oPlexComm)
        return {};
    const QVariant input = m_oPlexComm->CommInput();
    if (input.typeId() == QMetaType::QString)
        return textenc::toBytes(input.toString());
    return input.toByteArray();
}

void clsPlexComm::CommOutput(const QByteArray &data)
{
    if (m_oPlexComm)
        m_oPlexComm->CommOutput(QVariant(data));
}

// --- Names -------------------------------------------------------------------

QString clsPlexComm::CommPort() const
{
    return m_oPlexComm ? modPlex::FormatDeviceName(m_oPlexComm, m_oPlexComm->CommPort())
                       : QString();
}

void clsPlexComm::setCommPort(const QString &name)
{
    if (m_oPlexComm)
        m_oPlexComm->setCommPort(modPlex::StripDeviceName(name));
}

bool clsPlexComm::IsMyCommPort(const QString &szPortName)
{
    return m_oPlexComm && m_oPlexComm->IsMyCommPort(modPlex::StripDeviceName(szPortName));
}

qint32 clsPlexComm::NumberOfCommPorts()
{
    return m_oPlexComm ? m_oPlexComm->NumberOfCommPorts() : 0;
}

QString clsPlexComm::EnumCommPort(qint32 Index)
{
    return m_oPlexComm ? modPlex::FormatDeviceName(m_oPlexComm, m_oPlexComm->EnumCommPort(Index))
                       : QString();
}

QString clsPlexComm::EnumCommPortEx(qint32 Index)
{
    return m_oPlexComm ? m_oPlexComm->EnumCommPortEx(Index) : QString();
}

// --- Direction routing -------------------------------------------------------

void clsPlexComm::RestoreDefaultDirections()
{
    Plexio &p = *m_oPlexComm;
    if (p.SetKavoIODirect(p.KavoDefaultSerialTo(), p.KavoDefaultPS2To(), p.KavoDefaultHIDExTo())) {
        modPlex::Delay(kRestorePauseMs);
        p.SetKavoIODirect(p.KavoDefaultSerialTo(), p.KavoDefaultPS2To(), p.KavoDefaultHIDExTo());
    }
}

void clsPlexComm::setPortOpen(bool value)
{
    if (!m_oPlexComm)
        return;
    if (!value && m_oPlexComm->PortOpen()) {
        setRTSEnable(false);
        RestoreDefaultDirections();
    }
    m_oPlexComm->setPortOpen(value);
    if (value)
        m_szLastOpenError = m_oPlexComm->PortOpen() ? QString() : OpenFailure();
    if (value) {
        m_oPlexComm->KavoDiscardBuffer();
        setRTSEnable(true);
        m_oPlexComm->SetKavoIODirect(1, 0, m_oPlexComm->KavoIsKeyboardExist() ? 0 : 1);
    }
}

void clsPlexComm::setRTSEnable(bool value)
{
    if (!m_oPlexComm)
        return;
    Plexio &p = *m_oPlexComm;
    p.setRTSEnable(value);
    if (!p.PortOpen())
        return;
    if (value) {
        const bool bBothOn = p.KavoDefaultSerialTo() == 1 && p.KavoDefaultHIDExTo() == 1;
        p.SetKavoIODirect(1, 0, bBothOn || !p.KavoIsKeyboardExist() ? 1 : 0);
    } else {
        RestoreDefaultDirections();
    }
}

QString clsPlexComm::OpenFailure()
{
    if (!m_oPlexComm->IsLibraryLoaded())
        return QStringLiteral("%1: the HID library %2 was not found next to the program; "
                              "reinstall the tool.")
            .arg(CommPort(), QLatin1String(PlexioLibrary::FileName));
    const QString szPath = SelectedDevicePath();
    return PortAccess::OpenFailure(CommPort(), szPath,
                                   szPath.isEmpty() ? PortAccess::Failure::NotFound
                                                    : PortAccess::Failure::Other,
                                   QStringLiteral("the HID device did not open"));
}

QString clsPlexComm::SelectedDevicePath()
{
    const QString szDevice = m_oPlexComm->CommPort();
    const qint32 n = m_oPlexComm->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        if (m_oPlexComm->EnumCommPort(i).compare(szDevice, Qt::CaseInsensitive) == 0)
            return m_oPlexComm->EnumCommPortEx(i);
    }
    return QString();
}
