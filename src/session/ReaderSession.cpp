// SPDX-License-Identifier: Apache-2.0
#include "session/ReaderSession.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "hid/modPlex.h"
#include "protocol/ucCOMM.h"
#include "reader/ReaderReplies.h"
#include "reader/RegisterCodecs.h"
#include "session/EngineSetup.h"
#include "session/ImageRestore.h"
#include "session/ProgressLine.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"
#include "transport/SerialPortNames.h"
#include "transport/clsCommPorts.h"

namespace {

/// The rate a named port opens at when none is given: the reader's factory rate.
constexpr qint32 kDefaultBaudRate = 19200;

/// "COM" and digits only: "COM3", not "COM" or "COM3x".
bool isSerialName(const QString &szName)
{
    // This test rejects names without a usable number, and the loop then starts at index 3, just
    // past "COM", to reject a tail the number parse alone lets through. For "COM3x", index 3 is a
    // digit but index 4 is "x", so the result is false.
    if (SerialPortNames::numberFromName(szName) < 1)
        return false;
    for (qsizetype i = 3; i < szName.size(); ++i) {
        if (!szName.at(i).isDigit())
            return false;
    }
    return true;
}

} // namespace

// The two references are bound by dereferencing the owning pointers, which works because the
// header declares m_ownEngine and m_ownModule before m_engine and m_module. Members are
// initialized in declaration order, so moving the references up would dereference pointers not yet
// built. The same order destroys the module before the engine it is bound to.
ReaderSession::ReaderSession()
    : m_ownEngine(EngineSetup::CreateEngine()),
      m_ownModule(std::make_unique<modBrix7>()),
      m_engine(*m_ownEngine),
      m_module(*m_ownModule)
{
    m_module.InitBrix7(&m_engine, [this](const QString &szText) { Q_EMIT message(szText); });
    relayEvents();
}

ReaderSession::ReaderSession(ucCOMM &engine, modBrix7 &module)
    : m_engine(engine), m_module(module)
{
    // m_ownEngine and m_ownModule stay null here, which is how the destructor tells a lent engine
    // from its own. The module is not bound again, so its owner's message sink stays in place.
    relayEvents();
}

ReaderSession::~ReaderSession()
{
    // A lent engine's port is left as it is, since its owner may still be using it. An engine of
    // the session's own is closed here, while the members are still alive.
    if (m_ownEngine && m_ownEngine->PortOpen())
        m_ownEngine->setPortOpen(false);
}

// Both constructors call this once, after the references are bound. A second call would connect
// the signals again and deliver each event twice.
void ReaderSession::relayEvents()
{
    connect(&m_engine, &ucCOMM::OnError, this, &ReaderSession::engineError);
    // A scan line carries no mark of its own, so it is recognized as a port failure by comparing
    // its text with the reasons the engine has recorded. The match is exact: the flag is true only
    // if the reason is already in UnopenedPorts() when OnScan fires and is worded the same.
    connect(&m_engine, &ucCOMM::OnScan, this, [this](const QString &szText) {
        const auto unopened = m_engine.UnopenedPorts();
        Q_EMIT scanLine(szText, std::any_of(unopened.cbegin(), unopened.cend(), [&szText](const auto &port) {
            return port.szReason == szText;
        }));
    });
    connect(&m_engine, &ucCOMM::OnPort, this, &ReaderSession::portEvent);
    connect(&m_engine, &ucCOMM::OnChar, this,
            [this](quint8 bChar) { Q_EMIT received(QByteArray(1, char(bChar))); });
    // The packet's end character comes separately and is put back on the data when it fits in a
    // byte. With iEnd 13 the data gains a byte 0x0D; with a negative iEnd it is passed on
    // unchanged.
    connect(&m_engine, &ucCOMM::OnPacket, this, [this](const QString &szData, qint16 iEnd) {
        QByteArray bytes = textenc::toBytes(szData);
        if (iEnd >= 0 && iEnd <= 255)
            bytes += char(iEnd);
        Q_EMIT received(bytes);
    });
    // The session is passed as the last argument, the parent, and no pointer is kept here.
    new ProgressLine(m_engine, m_module, [this](const QString &szText) { Q_EMIT progress(szText); }, this);
}

ReaderSession::Operation::Operation(ReaderSession &session) : m_session(session)
{
    // The post-increment tests the count before raising it. The outermost Operation sees 0 and
    // clears Cancel; one built inside it sees 1 or more and leaves Cancel alone, so a front end's
    // chain stays cancelled through its later calls.
    if (m_session.m_iOperations++ == 0)
        m_session.m_engine.Cancel = false;
}

ReaderSession::Operation::~Operation()
{
    // Cancel is left as it stands, so code that runs after the operation can still see that it was
    // cancelled. The next outermost Operation clears it.
    --m_session.m_iOperations;
}

bool ReaderSession::stopped() const
{
    return m_engine.Cancel;
}

void ReaderSession::cancel()
{
    // Setting this while no operation is running has no lasting effect, because the next outermost
    // Operation clears it again.
    m_engine.Cancel = true;
}

void ReaderSession::abort()
{
    // Cancel is set before the port closes. Ending::report() tests Cancel first, so the operation
    // is logged as cancelled and not as an unplugged port.
    cancel();
    m_engine.setPortOpen(false);
}

void ReaderSession::stopEepromTest()
{
    m_module.StopEepromTest();
}

void ReaderSession::log(const QString &szText)
{
    m_module.Log(szText);
}

// --- The port --------------------------------------------------------------------

QString ReaderSession::missingDevice()
{
    return QStringLiteral("Missing Device");
}

QStringList ReaderSession::unopenedPorts() const
{
    QStringList reasons;
    for (const ucCOMM::UnopenedPort &port : m_engine.UnopenedPorts())
        reasons << port.szReason;
    return reasons;
}

QString ReaderSession::missingDeviceText() const
{
    QStringList lines{missingDevice()};
    const QStringList reasons = unopenedPorts();
    // The empty string becomes the blank line. With one reason the text is "Missing Device", an
    // empty line and that reason; with none it is the first line alone.
    if (!reasons.isEmpty())
        lines << QString() << reasons;
    return lines.join(QLatin1Char('\n'));
}

QString ReaderSession::port() const
{
    return m_engine.CommPort();
}

qint32 ReaderSession::baudRate() const
{
    return m_engine.BaudRate();
}

bool ReaderSession::portOpen() const
{
    return m_engine.PortOpen();
}

QString ReaderSession::lastPortError() const
{
    return m_engine.LastPortError();
}

void ReaderSession::closePort()
{
    if (portOpen())
        m_engine.setPortOpen(false);
}

// --- Ports and connecting ------------------------------------------------------

QStringList ReaderSession::portList()
{
    QStringList names;
    clsCommPorts *ports = m_engine.CommPorts();
    const qint32 n = ports->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i)
        names << ports->EnumCommPort(i);
    return names;
}

// Paths are handled first, then serial names, then names that a transport lists. For a path this
// checks existence but not the kind of file, so openPort() rules out ordinary files before it
// calls here.
QString ReaderSession::resolvePortName(const QString &szName)
{
    const QString szTyped = szName.trimmed();
    if (szTyped.startsWith(QLatin1Char('/'))) {
        // A path gets the number the port list gives it; one that does not
        // exist would otherwise be numbered and remembered.
        if (!QFileInfo::exists(szTyped))
            return QString();
        // This must come before the serial numbering below, which would otherwise give a HID node
        // a COM number. The path is made canonical because hidPortForNode() compares strings
        // exactly, and a link's own name would match no entry.
        if (isHidrawNode(szTyped))
            return hidPortForNode(QFileInfo(szTyped).canonicalFilePath());
        return QStringLiteral("COM%1").arg(SerialPortNames::numberForPath(szTyped));
    }
    const QString szPort = modPlex::StripDeviceName(szTyped);
    // The name is rebuilt from its number, so the result has one spelling with "COM" in capitals,
    // whatever device text or spaces were typed around it.
    if (isSerialName(szPort))
        return QStringLiteral("COM%1").arg(SerialPortNames::numberFromName(szPort));
    // A serial name of the wrong form ("COM", "COM3x") names no port, though
    // the serial transport would take it; any other name is a device's when
    // a transport owns it.
    if (szPort.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QString();
    return m_engine.CommPorts()->IsAttachedPort(szPort) ? szPort : QString();
}

bool ReaderSession::isHidrawNode(const QString &szPath)
{
    static const QRegularExpression kNode(QStringLiteral("^hidraw[0-9]+$"));
    // Links are resolved first, so the name tested is that of the real node. A path that does not
    // exist has an empty canonical path and gives false. The pattern is anchored at both ends:
    // "hidraw2" matches, "hidraw" and "hidraw2x" do not.
    return kNode.match(QFileInfo(QFileInfo(szPath).canonicalFilePath()).fileName()).hasMatch();
}

QString ReaderSession::devicePath(const QString &szPort)
{
    const QString szName = modPlex::StripDeviceName(szPort.trimmed());
    // A serial name is turned into its path by number alone, without looking in the port list, so
    // a result does not show that the port is listed now.
    if (isSerialName(szName))
        return SerialPortNames::pathForNumber(SerialPortNames::numberFromName(szName));
    // A HID module's entry carries its node as its second name.
    clsCommPorts *ports = m_engine.CommPorts();
    const qint32 n = ports->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        // Both sides are stripped of their device text, so a full list entry and the bare name
        // find the same port. The comparison is case-sensitive.
        if (modPlex::StripDeviceName(ports->EnumCommPort(i)) == szName)
            return ports->EnumCommPortEx(i);
    }
    return QString();
}

QString ReaderSession::hidPortForNode(const QString &szNode)
{
    // The HID library lists a module under the node that carries its
    // channels, as the second name of its entry (a serial port has none).
    clsCommPorts *ports = m_engine.CommPorts();
    const qint32 n = ports->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        if (ports->EnumCommPortEx(i) == szNode)
            return modPlex::StripDeviceName(ports->EnumCommPort(i));
    }
    return QString();
}

ConnectResult ReaderSession::scan(qint32 lOnlyRate)
{
    Operation op(*this);
    ConnectResult result;
    // An outermost Operation has just cleared Cancel, so this mainly catches a call inside a chain
    // that was cancelled earlier. The other operations below open with the same test.
    if (stopped()) {
        result.status = ConnectResult::Status::Cancelled;
        return result;
    }
    m_engine.setMSCommMode(false); // unsolicited input arrives as OnChar / OnPacket
    const bool bFound = m_engine.ScanPorts(QLatin1String(EngineSetup::kReaderPattern), true,
                                           EngineSetup::ScanRates(lOnlyRate));
    // Success is tested before Cancel, so a reader found just as Cancel arrives is still reported
    // as Connected, with its port.
    if (bFound) {
        result.status = ConnectResult::Status::Connected;
        result.szPort = m_engine.CommPort();
    } else if (m_engine.Cancel) {
        result.status = ConnectResult::Status::Cancelled;
    } else {
        // The status is not set here because ConnectResult starts out as NoReader.
        result.szMessage = missingDevice();
    }
    return result;
}

ConnectResult ReaderSession::openPort(const QString &szName, qint32 lBaud)
{
    Operation op(*this);
    ConnectResult result;
    if (stopped()) {
        result.status = ConnectResult::Status::Cancelled;
        return result;
    }
    const QString szTyped = szName.trimmed();
    // A path that does not exist passes this test and is refused further down as "no such port",
    // so this message is kept for paths that exist but are of the wrong kind.
    if (szTyped.startsWith(QLatin1Char('/')) && QFileInfo::exists(szTyped)
        && !SerialPortNames::isSerialDevice(szTyped) && !isHidrawNode(szTyped)) {
        result.status = ConnectResult::Status::NoSuchPort;
        result.szMessage = QStringLiteral("Open %1 NG: neither a serial device nor a HID device (hidraw)").arg(szTyped);
        return result;
    }
    const QString szPort = resolvePortName(szName);
    if (szPort.isEmpty()) {
        result.status = ConnectResult::Status::NoSuchPort;
        result.szMessage = isHidrawNode(szName.trimmed())
            ? QStringLiteral("Open %1 NG: a HID device, but no interface module is listed there").arg(szName)
            : QStringLiteral("Open %1 NG: no such port").arg(szName);
        return result;
    }
    m_engine.setMSCommMode(false);
    m_engine.setCommPort(szPort);
    m_engine.setPortOpen(true);
    // Opening is judged by the port's state afterwards, and the reason is fetched from the engine.
    // Without a reason the message ends at "NG", with no colon after it.
    if (!m_engine.PortOpen()) {
        result.status = ConnectResult::Status::NotOpened;
        const QString reason = m_engine.LastPortError();
        result.szMessage = QStringLiteral("Open %1 NG%2").arg(szName, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return result;
    }
    // The rate is set once the port is known to be open. Zero and negative values both select the
    // default: 0 gives 19200, 9600 stays 9600.
    m_engine.setBaudRate(lBaud > 0 ? lBaud : kDefaultBaudRate);
    result.status = ConnectResult::Status::Connected;
    result.szPort = m_engine.CommPort();
    return result;
}

ReaderSession::ProbeResult ReaderSession::probePort(const QString &szPort, const QList<qint32> &rates)
{
    Operation op(*this);
    if (stopped())
        return ProbeResult::Cancelled;
    m_engine.setMSCommMode(false);
    const ucCOMM::ScanOutcome outcome =
        m_engine.ScanPort(szPort, QLatin1String(EngineSetup::kReaderPattern), true, rates);
    switch (outcome) {
    case ucCOMM::ScanOutcome::Found:
        return ProbeResult::Found;
    case ucCOMM::ScanOutcome::NotOpened:
        return ProbeResult::NotOpened;
    case ucCOMM::ScanOutcome::NotFound:
        break;
    }
    // Cancel is consulted only for NotFound, the one outcome that an interrupted probe could be
    // mistaken for. Found and NotOpened are returned as they are, even if Cancel was set
    // meanwhile.
    return m_engine.Cancel ? ProbeResult::Cancelled : ProbeResult::NotFound;
}

// --- The reader ------------------------------------------------------------------

QString ReaderSession::version()
{
    Operation op(*this);
    return stopped() ? QString() : m_engine.GetVersion();
}

QString ReaderSession::poll()
{
    Operation op(*this);
    return stopped() ? QString() : m_engine.Polling(0, true);
}

bool ReaderSession::answers(qint32 lWithinMs)
{
    Operation op(*this);
    if (stopped())
        return false;
    // The engine's own limit is saved and put back after the single poll. An early return added
    // between the two calls would leave the short limit in force for later commands.
    const qint32 lSaved = m_engine.ZelnetTimeout();
    m_engine.setZelnetTimeout(lWithinMs);
    const bool bAnswered = !m_engine.Polling(0, true).isEmpty();
    m_engine.setZelnetTimeout(lSaved);
    return bAnswered;
}

bool ReaderSession::getRegister(qint32 lAddr, quint8 &bValue)
{
    Operation op(*this);
    // The stop test comes first, so after a Cancel nothing is sent and bValue keeps what the
    // caller put there.
    return !stopped() && m_engine.GetRegister(lAddr, bValue);
}

bool ReaderSession::setRegister(qint32 lAddr, quint8 bValue)
{
    Operation op(*this);
    return !stopped() && m_engine.SetRegister(lAddr, bValue);
}

bool ReaderSession::dump(QByteArray &image)
{
    Operation op(*this);
    return !stopped() && m_engine.Dump(image);
}

bool ReaderSession::decodeImage(const RegisterImage &image, const ReaderSettings &current, ReaderSettings &restored)
{
    // No Operation is made here, so decoding neither clears Cancel nor is refused because of it.
    return ImageRestore::Decode(m_module, image, current, restored);
}

ReaderIdentity ReaderSession::readIdentity()
{
    Operation op(*this);
    ReaderIdentity id;
    if (stopped())
        return id;
    id.bPolled = ReaderReplies::ProductName(m_engine.Polling(0, true), id.ProductName);
    if (!id.bPolled || stopped())
        return id;
    const QString version = m_engine.GetVersion();
    // A version request that timed out leaves bVersion false and both firmware fields empty, but
    // the product name from the poll is kept. A caller must therefore check bVersion separately
    // from bPolled.
    if (m_engine.IsTimeout())
        return id;
    id.bVersion = ReaderReplies::SplitVersion(version, id.ROMSN, id.ROMVersion);
    return id;
}

// The port's name and state are recorded at construction, so an Ending must be built before the
// work starts. Built afterwards, it could not tell a port that closed during the work from one
// that was never open.
ReaderSession::Ending::Ending(ReaderSession &session, const QString &szOperation)
    : m_session(session),
      m_szOperation(szOperation),
      m_szPort(session.m_engine.CommPort()),
      m_bWasOpen(session.m_engine.PortOpen())
{
}

bool ReaderSession::Ending::report(bool bOk) const
{
    if (bOk)
        return bOk;
    // Cancel takes precedence, since abort() also closes the port. A port that was already closed
    // at the start gets no extra line, and neither does a step that failed with the port still
    // open.
    if (m_session.m_engine.Cancel)
        m_session.m_module.Log(cancelledText(m_szOperation));
    else if (m_bWasOpen && !m_session.m_engine.PortOpen())
        m_session.m_module.Log(unpluggedText(m_szPort, m_szOperation));
    return bOk;
}

QString ReaderSession::cancelledText(const QString &szOperation)
{
    return szOperation + QStringLiteral(" cancelled");
}

QString ReaderSession::unpluggedText(const QString &szPort, const QString &szOperation)
{
    return QStringLiteral("%1 was unplugged during %2").arg(szPort, szOperation);
}

bool ReaderSession::read(ReaderSettings &settings, bool bQuick)
{
    Operation op(*this);
    if (stopped())
        return false; // nothing was started: nothing to end
    const Ending ending(*this, QStringLiteral("Read"));
    return ending.report(m_module.GetBrixInfo(settings, bQuick));
}

namespace {

ValueReport checkFor(const ReaderSettings &settings)
{
    // The gates need the firmware; a record that never met a reader has none.
    if (settings.ROMVersion.isEmpty())
        return ValueCheck::Check(settings);
    const FirmwareGates gates = FirmwareGates::For(settings.ROMSN, settings.ROMVersion);
    return ValueCheck::Check(settings, &gates);
}

} // namespace

ValueReport ReaderSession::check(const ReaderSettings &settings)
{
    return checkFor(settings);
}

ReaderSession::WriteResult ReaderSession::write(ReaderSettings &settings, bool bQuick, ValueReport *pReport)
{
    // The lambda captures by reference, which holds because checkedWrite() runs it before
    // returning. The check sees settings as they are before SetBrixInfo gets them.
    return checkedWrite(settings, pReport, [&] { return m_module.SetBrixInfo(settings, bQuick); });
}

ReaderSession::WriteResult ReaderSession::writeChanges(ReaderSettings &settings, const ReaderSettings &current,
                                                       ValueReport *pReport)
{
    return checkedWrite(settings, pReport, [&] { return m_module.SetBrixInfo(settings, current); });
}

ReaderSession::WriteResult ReaderSession::checkedWrite(const ReaderSettings &settings, ValueReport *pReport,
                                                       const std::function<bool()> &writeAll)
{
    Operation op(*this);
    // The journal is emptied before anything can return, so a refused or cancelled write leaves it
    // empty. Otherwise writeJournal() and readBackWritten() would still work from the write
    // before.
    m_module.ClearWriteJournal();
    // The check runs before the stop test, so *pReport is filled even when the operation is
    // already cancelled, and bad values then give Refused rather than Failed.
    const ValueReport report = checkFor(settings);
    if (pReport)
        *pReport = report;
    if (!report.ok())
        return WriteResult::Refused;
    if (stopped())
        return WriteResult::Failed;
    const Ending ending(*this, QStringLiteral("Write"));
    return ending.report(writeAll()) ? WriteResult::Written : WriteResult::Failed;
}

ReaderSession::WriteResult ReaderSession::writeDefaults(const QString &szPath, ReaderSettings &settings,
                                                        bool bQuick, ValueReport *pReport, QString *pszError,
                                                        const std::function<void(const ReaderSettings &)> &loaded)
{
    Operation op(*this);
    m_module.ClearWriteJournal();
    if (stopped())
        return WriteResult::Failed;
    // WriteDefaults() returns a plain bool, so this flag carries the reason out of the load
    // callback. A file that cannot be merged or fails the check sets it and ends as Refused; a
    // failure after a good load leaves it false and ends as Failed.
    bool bRefused = false;
    const auto load = [&](ReaderSettings &into) {
        QString error;
        // On this path *pszError is set and *pReport is left untouched, because there is no merged
        // record to check.
        if (!SettingsMerge::MergeFile(szPath, into, &error)) {
            if (pszError)
                *pszError = error;
            bRefused = true;
            return false;
        }
        const ValueReport report = checkFor(into);
        if (pReport)
            *pReport = report;
        bRefused = !report.ok();
        return !bRefused;
    };
    const Ending ending(*this, QStringLiteral("Default"));
    if (ending.report(m_module.WriteDefaults(settings, load, bQuick, loaded)))
        return WriteResult::Written;
    return bRefused ? WriteResult::Refused : WriteResult::Failed;
}

ReadBack ReaderSession::readBack(const ReaderSettings &target)
{
    Operation op(*this);
    QByteArray image(RegisterCodecs::RegisterCount, '\0');
    // As a quick read does, a dump whose readings differ is tried once more.
    if (stopped() || !(m_engine.Dump(image) || (!stopped() && m_engine.Dump(image)))) {
        ReadBack failed;
        // Cancel is asked again here because it may have arrived during either dump; the second
        // dump is not started once it is set.
        failed.szError = stopped() ? QStringLiteral("cancelled") : QStringLiteral("the registers could not be read");
        return failed;
    }
    return ReadBack::Compare(m_module, image, target);
}

ReadBack ReaderSession::readBackWritten(const ReaderSettings &target)
{
    // The last value sent to each register, in the order first sent.
    QList<qint32> order;
    QHash<qint32, quint8> sent;
    for (const modBrix7::RegisterWrite &w : m_module.WriteJournal()) {
        // A register sent twice keeps its first place but takes its last value. Writes of 1 to
        // register 5, 2 to register 9 and 7 to register 5 give the order 5, 9, with 7 expected in
        // register 5 and 2 in register 9.
        if (!sent.contains(w.lAddr))
            order.append(w.lAddr);
        sent.insert(w.lAddr, w.bValue);
    }
    // Past this a dump is quicker than a command a register.
    constexpr qsizetype kMostOneByOne = 40;
    // The limit counts distinct registers, not journal entries: 40 are read one by one, 41 cause a
    // dump. The dump path compares with target, whereas the loop below compares with the bytes
    // sent.
    if (order.size() > kMostOneByOne)
        return readBack(target);
    Operation op(*this);
    ReadBack result;
    // The record starts as the intended one and is not updated from the reads below; what the
    // reader holds instead appears in the differences.
    result.held = target;
    for (const qint32 lAddr : std::as_const(order)) {
        quint8 bHeld = 0;
        if (stopped() || !m_engine.GetRegister(lAddr, bHeld)) {
            result.szError = stopped() ? QStringLiteral("cancelled")
                                       : QStringLiteral("register %1 could not be read").arg(lAddr);
            // Differences found so far are dropped, so a comparison that broke off cannot be taken
            // for a complete list.
            result.differences.clear();
            return result;
        }
        if (bHeld != sent.value(lAddr)) {
            const auto shown = [lAddr](quint8 b) {
                return QStringLiteral("register %1 = %2").arg(lAddr).arg(modByte::BytesToHex(QByteArray(1, char(b))));
            };
            // The value held by the reader comes first and the value sent second, both as text
            // with the byte in hex.
            result.differences.append(
                {WriteAccount::KeyOf(lAddr), shown(bHeld), shown(sent.value(lAddr))});
        }
    }
    // With an empty journal the loop reads nothing and the result is Agrees, so a caller should
    // look at the write's own result first.
    result.status = result.differences.isEmpty() ? ReadBack::Status::Agrees : ReadBack::Status::Differs;
    return result;
}

modBrix7::EepromResult ReaderSession::testEeprom(const std::function<bool()> &stopRequested)
{
    Operation op(*this);
    // A test that is refused here has not touched the EEPROM, yet it returns the same Cancelled
    // value.
    if (stopped())
        return modBrix7::EepromResult::Cancelled;
    return m_module.EepromTest(stopRequested);
}

modBrix7::CardReading ReaderSession::readCard(bool bShowEmpty)
{
    Operation op(*this);
    // The caller gets a default-constructed reading, and the module is not asked.
    if (stopped())
        return {};
    return m_module.ReadCard(bShowEmpty);
}
