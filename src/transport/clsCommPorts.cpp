// SPDX-License-Identifier: Apache-2.0
#include "transport/clsCommPorts.h"

#include <algorithm>
#include <utility>

#include "base/EventWait.h"

#include "transport/clsCommError.h"
#include "transport/clsMSCommEvent.h"

namespace {
// Waited only after setCommPort has closed an open port; switching between closed ports takes no
// pause.
constexpr qint32 kReleasePauseMs = 200;
}

clsCommPorts::clsCommPorts(QObject *parent)
    : QObject(parent), m_oPortEvent(new clsMSCommEvent(this))
{
    // Until this timeout has passed since the last rebuild, a listing that starts at index 0
    // reuses the merged port list instead of asking the transports again.
    m_oListTimer.setTimeout(50);
    // Each signal names the transport it concerns, which lets the slots tell the current one from
    // the others.
    connect(m_oPortEvent, &clsMSCommEvent::OnComm, this, &clsCommPorts::PortEvent_OnComm);
    connect(m_oPortEvent, &clsMSCommEvent::OnMessage, this, &clsCommPorts::PortEvent_OnMessage);
    connect(m_oPortEvent, &clsMSCommEvent::OnDevice, this, &clsCommPorts::PortEvent_OnDevice);
}

clsCommPorts::~clsCommPorts() = default;

// The order of attachment decides which transport is asked first for a port name and whose ports
// lead the merged list. Attach a transport once only: there is no duplicate check, and a second
// entry would list its ports twice. Null is ignored.
void clsCommPorts::Attach(clsIMScomm *oIMSComm, bool bIsAttachToHead)
{
    if (!oIMSComm)
        return;
    if (bIsAttachToHead)
        m_attached.prepend(oIMSComm);
    else
        m_attached.append(oIMSComm);
    // The first transport attached becomes current and stays so when another goes to the head.
    // Attaching A, then B to the head, gives the list B, A with A still current.
    if (!m_current) {
        m_current = oIMSComm;
        ReadCarriedSettings(oIMSComm);
    }
}

void clsCommPorts::Attach(QObject *, clsMSCommEvent *) {}

clsIMScomm *clsCommPorts::IsPortAttach() const
{
    // Reported, not thrown: the callers run inside event handlers, and an
    // exception must not unwind through the event loop.
    if (!m_current)
        m_error = clsCommError::PortObjectNotSet();
    return m_current;
}

bool clsCommPorts::IsAttachedPort(const QString &szPortName) const
{
    return std::any_of(m_attached.cbegin(), m_attached.cend(),
                       [&](clsIMScomm *o) { return o->IsMyCommPort(szPortName); });
}

// Fills the cache from the first transport, so that a later switch carries real values even for
// settings nobody has written. Keep the fields in step with ApplyCarriedSettings: one read here
// but not applied there is lost at a switch, and one applied but not read is passed on without the
// first transport's value.
void clsCommPorts::ReadCarriedSettings(clsIMScomm *o)
{
    m_cache.Break = o->Break();
    m_cache.DTREnable = o->DTREnable();
    m_cache.EOFEnable = o->EOFEnable();
    m_cache.HandShaking = o->HandShaking();
    m_cache.InBufferSize = o->InBufferSize();
    m_cache.InputLen = o->InputLen();
    m_cache.InputMode = o->InputMode();
    m_cache.NullDiscard = o->NullDiscard();
    m_cache.OutBufferSize = o->OutBufferSize();
    m_cache.ParityReplace = o->ParityReplace();
    m_cache.RThreshold = o->RThreshold();
    m_cache.RTSEnable = o->RTSEnable();
    m_cache.Settings = o->Settings();
    m_cache.SThreshold = o->SThreshold();
}

void clsCommPorts::ApplyCarriedSettings(clsIMScomm *o) const
{
    o->setBreak(m_cache.Break);
    o->setDTREnable(m_cache.DTREnable);
    o->setEOFEnable(m_cache.EOFEnable);
    o->setHandShaking(m_cache.HandShaking);
    o->setInBufferSize(m_cache.InBufferSize);
    o->setInputLen(m_cache.InputLen);
    o->setInputMode(m_cache.InputMode);
    o->setNullDiscard(m_cache.NullDiscard);
    o->setOutBufferSize(m_cache.OutBufferSize);
    o->setParityReplace(m_cache.ParityReplace);
    o->setRThreshold(m_cache.RThreshold);
    o->setRTSEnable(m_cache.RTSEnable);
    o->setSettings(m_cache.Settings);
    o->setSThreshold(m_cache.SThreshold);
}

// --- Port selection ---------------------------------------------------------

QString clsCommPorts::CommPort() const
{
    const clsIMScomm *o = IsPortAttach();
    return o ? o->CommPort() : QString();
}

// Closes the current port if it is open, moves to the transport that claims the name, then hands
// it the name. The port is left closed, so the caller has to open it again.
void clsCommPorts::setCommPort(const QString &name)
{
    if (m_current) {
        if (m_current->PortOpen()) {
            m_current->setPortOpen(false);
            // The old device needs a moment before another transport may
            // claim it. The user's input waits, as it would for a sleep.
            EventWait::Sleep(kReleasePauseMs, QEventLoop::ExcludeUserInputEvents);
        }
        // The current transport keeps the name if it claims it, even when another one earlier in
        // the list would claim it too.
        if (!m_current->IsMyCommPort(name)) {
            for (clsIMScomm *candidate : std::as_const(m_attached)) {
                if (!candidate->IsMyCommPort(name))
                    continue;
                // Events other than user input are handled during the pause above, so a handler
                // may have opened the port again.
                if (m_current->PortOpen())
                    m_current->setPortOpen(false);
                m_current = candidate;
                // The settings go in before the new transport is given its port name below.
                ApplyCarriedSettings(candidate);
                break;
            }
        }
    }
    // When no attached transport claims the name, the current one still receives it and decides
    // what to do with it. With none attached, this call records error 91.
    if (clsIMScomm *o = IsPortAttach())
        o->setCommPort(name);
}

// --- Merged port list -------------------------------------------------------

void clsCommPorts::RebuildPortList()
{
    // The two lists are filled in step, so one index means the same port in both.
    m_szPortNames.clear();
    m_szPortNamesEx.clear();
    for (clsIMScomm *transport : std::as_const(m_attached)) {
        const qint32 n = transport->NumberOfCommPorts();
        for (qint32 j = 0; j < n; ++j) {
            // Blank names are left out of both lists, so a merged index can differ from the
            // transport's own. If the first transport reports "COM1", a blank and "COM3", then
            // "COM3" is its number 2 but index 1 here.
            const QString name = transport->EnumCommPort(j).trimmed();
            if (name.isEmpty())
                continue;
            m_szPortNames.append(name);
            m_szPortNamesEx.append(transport->EnumCommPortEx(j));
        }
    }
    m_bListValid = true;
    m_oListTimer.Reset();
}

// Rebuilds on every call, whatever the timer says, so the count belongs to the list that the
// enumeration then walks.
qint32 clsCommPorts::NumberOfCommPorts()
{
    RebuildPortList();
    return static_cast<qint32>(m_szPortNames.size());
}

QString clsCommPorts::EnumCommPort(qint32 Index)
{
    // Only index 0 may rebuild. A walk that outlasts the timeout therefore keeps reading one list,
    // and its indexes do not shift halfway. A negative index or one past the end gives an empty
    // text; with three names, index 3 does.
    if (Index == 0 && (m_oListTimer.IsTimeout() || !m_bListValid))
        RebuildPortList();
    return Index >= 0 && Index < m_szPortNames.size() ? m_szPortNames.at(Index) : QString();
}

QString clsCommPorts::EnumCommPortEx(qint32 Index)
{
    // The list and timer are shared with EnumCommPort, so a rebuild here replaces the plain names
    // as well.
    if (Index == 0 && (m_oListTimer.IsTimeout() || !m_bListValid))
        RebuildPortList();
    return Index >= 0 && Index < m_szPortNamesEx.size() ? m_szPortNamesEx.at(Index) : QString();
}

// --- Events -----------------------------------------------------------------

void clsCommPorts::PortEvent_OnComm(clsIMScomm *oMSComm)
{
    // Events of transports that are attached but not current are dropped. The null test keeps a
    // null sender from matching when there is no current transport.
    if (m_current && oMSComm == m_current)
        Q_EMIT OnComm();
}

void clsCommPorts::PortEvent_OnMessage(clsIMScomm *oMSComm, const QString &szMessage)
{
    if (m_current && oMSComm == m_current)
        Q_EMIT OnMessage(szMessage);
}

void clsCommPorts::PortEvent_OnDevice(clsIMScomm *, qint32 lState, const QString &szPort,
                                      const QString &szDevice)
{
    // Passed on for every transport, not just the current one, since a device can come or go on a
    // port that is not selected.
    Q_EMIT OnDevice(lState, szPort, szDevice);
}

// --- Carried settings: cached, then passed on -------------------------------

template <typename Field, typename Arg, typename Value>
void clsCommPorts::Carry(Field CarriedSettings::*field, void (clsIMScomm::*setter)(Arg), const Value &value)
{
    // Without a transport the value is not cached either; the call only records error 91.
    clsIMScomm *o = IsPortAttach();
    if (!o)
        return;
    // The cache takes the value as requested, before the transport sees it and whatever it makes
    // of it. After setInputLen(8), a switch to another transport calls setInputLen(8) there.
    m_cache.*field = value;
    (o->*setter)(value);
}

// Each setter pairs a cache field with the transport's setter of the same name. A mismatched pair
// of the same type would still compile, and would carry the wrong value at the next switch.
void clsCommPorts::setBreak(bool value) { Carry(&CarriedSettings::Break, &clsIMScomm::setBreak, value); }
void clsCommPorts::setDTREnable(bool value) { Carry(&CarriedSettings::DTREnable, &clsIMScomm::setDTREnable, value); }
void clsCommPorts::setEOFEnable(bool value) { Carry(&CarriedSettings::EOFEnable, &clsIMScomm::setEOFEnable, value); }
void clsCommPorts::setHandShaking(qint32 value) { Carry(&CarriedSettings::HandShaking, &clsIMScomm::setHandShaking, value); }
void clsCommPorts::setInBufferSize(qint32 value) { Carry(&CarriedSettings::InBufferSize, &clsIMScomm::setInBufferSize, value); }
void clsCommPorts::setInputLen(qint32 value) { Carry(&CarriedSettings::InputLen, &clsIMScomm::setInputLen, value); }
void clsCommPorts::setInputMode(qint32 value) { Carry(&CarriedSettings::InputMode, &clsIMScomm::setInputMode, value); }
void clsCommPorts::setNullDiscard(bool value) { Carry(&CarriedSettings::NullDiscard, &clsIMScomm::setNullDiscard, value); }
void clsCommPorts::setOutBufferSize(qint32 value) { Carry(&CarriedSettings::OutBufferSize, &clsIMScomm::setOutBufferSize, value); }
void clsCommPorts::setParityReplace(const QString &value) { Carry(&CarriedSettings::ParityReplace, &clsIMScomm::setParityReplace, value); }
void clsCommPorts::setRThreshold(qint32 value) { Carry(&CarriedSettings::RThreshold, &clsIMScomm::setRThreshold, value); }
void clsCommPorts::setRTSEnable(bool value) { Carry(&CarriedSettings::RTSEnable, &clsIMScomm::setRTSEnable, value); }
void clsCommPorts::setSettings(const QString &value) { Carry(&CarriedSettings::Settings, &clsIMScomm::setSettings, value); }
void clsCommPorts::setSThreshold(qint32 value) { Carry(&CarriedSettings::SThreshold, &clsIMScomm::setSThreshold, value); }

QString clsCommPorts::Settings() const
{
    const clsIMScomm *o = IsPortAttach();
    if (!o)
        return QString();
    // An open port answers with what its transport reports; a closed one with the text last
    // requested or, before any request, the text read from the first transport.
    return o->PortOpen() ? o->Settings() : m_cache.Settings;
}

// --- Passed to the current transport ----------------------------------------

// Without one, readers answer as a closed port with nothing to say would.
#define PASS_GET(type, name, fallback) \
    type clsCommPorts::name() const \
    { \
        const clsIMScomm *o = IsPortAttach(); \
        return o ? o->name() : fallback; \
    }
// Unlike Carry, this remembers nothing: buffer counts, output and the open state do not follow to
// another transport.
#define PASS_SET(type, setter) \
    void clsCommPorts::setter(type value) \
    { \
        if (clsIMScomm *o = IsPortAttach()) \
            o->setter(value); \
    }

// These readers ask the transport each time and not the cache, so they can differ from the value
// last requested.
PASS_GET(bool, Break, false)
PASS_GET(bool, CDHolding, false)
PASS_GET(qint32, CommID, 0)
PASS_GET(bool, CTSHolding, false)
PASS_GET(bool, DSRHolding, false)
PASS_GET(bool, DTREnable, false)
PASS_GET(bool, EOFEnable, false)
PASS_GET(qint32, HandShaking, 0)
PASS_GET(qint32, InBufferCount, 0)
PASS_SET(qint32, setInBufferCount)
PASS_GET(qint32, InBufferSize, 0)
PASS_GET(qint32, InputLen, 0)
PASS_GET(qint32, InputMode, 0)
PASS_GET(bool, NullDiscard, false)
PASS_GET(qint32, OutBufferCount, 0)
PASS_SET(qint32, setOutBufferCount)
PASS_GET(qint32, OutBufferSize, 0)
PASS_SET(const QByteArray &, CommOutput)
PASS_GET(QString, ParityReplace, QString())
PASS_GET(bool, PortOpen, false)
PASS_SET(bool, setPortOpen)
PASS_GET(qint32, RThreshold, 0)
PASS_GET(bool, RTSEnable, false)
PASS_GET(qint32, SThreshold, 0)
PASS_GET(qint32, CommEvent, 0)
PASS_GET(bool, IsPS2Port, false)

#undef PASS_GET
#undef PASS_SET

QByteArray clsCommPorts::CommInput()
{
    // Written out because PASS_GET defines const methods and this one is not.
    clsIMScomm *o = IsPortAttach();
    return o ? o->CommInput() : QByteArray();
}

bool clsCommPorts::IsMyCommPort(const QString &szPortName)
{
    // Asks the current transport only, where IsAttachedPort asks them all.
    clsIMScomm *o = IsPortAttach();
    return o && o->IsMyCommPort(szPortName);
}

// --- Beyond the 48 slots -----------------------------------------------------

QString clsCommPorts::LastOpenError() const
{
    // An open with no transport attached failed for that reason. Asking
    // is no call that needs a transport.
    return m_current ? m_current->LastOpenError() : m_error.Text();
}

QString clsCommPorts::LibraryProblem() const
{
    // The first problem in the order of attachment wins; an empty text means that no attached
    // transport reports one.
    for (const clsIMScomm *o : std::as_const(m_attached)) {
        const QString szProblem = o->LibraryProblem();
        if (!szProblem.isEmpty())
            return szProblem;
    }
    return QString();
}

bool clsCommPorts::IsBaudrateSupported(const QString &szPortName)
{
    // Only the port's own transport is asked, in the order of attachment:
    // a serial port's rate is no question for the HID component, whose
    // answer would start its library's device watching.
    const auto owner = std::find_if(m_attached.cbegin(), m_attached.cend(),
                                    [&](clsIMScomm *o) { return o->IsMyCommPort(szPortName); });
    // A port that no transport claims counts as supported. The end test has to come first, as
    // there is then no owner to ask.
    return owner == m_attached.cend() || (*owner)->IsBaudrateSupported(szPortName);
}

void clsCommPorts::AddNewUSBID(qint32 lVendorID, qint32 lProductID)
{
    // Reaches the transports attached at this moment. The IDs are not kept, so one attached later
    // does not receive them.
    for (clsIMScomm *o : std::as_const(m_attached))
        o->AddNewUSBID(lVendorID, lProductID);
}

void clsCommPorts::WatchDevices()
{
    // Here too, a transport attached afterwards needs another call.
    for (clsIMScomm *o : std::as_const(m_attached))
        o->WatchDevices();
}

bool clsCommPorts::DeliversWholeReplies() const
{
    // Reads m_current directly, so that merely asking does not record error 91.
    return m_current && m_current->DeliversWholeReplies();
}
