// SPDX-License-Identifier: Apache-2.0
// The window's reader operations: AutoScan with the device information and
// the firmware gates, Read, Write, Default, the EEPROM test and the card
// reads. Each raises an OperationGuard first.
#include "app/frmMain.h"

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include "app/ChangeTracker.h"
#include "app/OperationGuard.h"
#include "app/ReaderBackup.h"
#include "app/WindowPrompts.h"
#include "controls/ConvertTableEditor.h"
#include "protocol/ucCOMM.h"
#include "session/FirmwareGates.h"
#include "session/ReaderSession.h"
#include "ui_frmMain.h"

namespace {
const QColor kTestRunning(128, 128, 128);
const QColor kTestPassed(0, 255, 0);
const QColor kTestFailed(255, 0, 0);

// Each enclosing page of widget becomes the current one of its tabs.
void ShowPageOf(QWidget *widget)
{
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget())) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(w);
        }
    }
}

// The parameter a problem names by its file key: "Language=300: out of
// range ...", "Convert(3): card ID ...", "line 2: TagFrequency=9: ...".
const ParameterDescriptor *ParameterIn(const QString &szProblem)
{
    static const QRegularExpression kKey(QStringLiteral("([A-Za-z_]+(?:\\(\\d+\\))?)[=:]"));
    for (QRegularExpressionMatchIterator it = kKey.globalMatch(szProblem); it.hasNext();) {
        if (const ParameterDescriptor *d = ParameterDescriptors::byFileKey(it.next().captured(1)))
            return d;
    }
    return nullptr;
}
} // namespace

bool frmMain::QuickMode() const
{
    return ui->chkQuickMode->isChecked();
}

// While an operation runs, everything that could start another one or change
// the record it works on is disabled; the focus comes back afterwards.
void frmMain::OnOperationBegan()
{
    m_focusBeforeOperation = QApplication::focusWidget();
    ButtonsEnable(false);
}

void frmMain::OnOperationEnded()
{
    ButtonsEnable(true);
    if (m_focusBeforeOperation && m_focusBeforeOperation->isEnabled() && isActiveWindow())
        m_focusBeforeOperation->setFocus();
    m_focusBeforeOperation.clear();
}

// --- Finding the reader ---------------------------------------------------------------

void frmMain::cmdAutoScan_Click()
{
    if (!MayDiscardChanges(QStringLiteral("Reading the reader it finds")))
        return;
    ConnectResult result;
    {
        OperationGuard operation(m_operations, *m_session);
        AllowCancel();
        ClearMsg(true);
        result = m_session->scan();
        if (result.ok())
            ShowInfo();
    }
    if (result.status == ConnectResult::Status::NoReader
        || result.status == ConnectResult::Status::NotOpened) {
        if (!result.szMessage.isEmpty())
            ShowMsg(result.szMessage);
        m_prompts->warning(this, m_szCaption, MissingDeviceText());
    } else if (result.status == ConnectResult::Status::Cancelled) {
        ShowMsg(QStringLiteral("AutoScan NG: cancelled"));
    }
    ui->txtView->setFocus();
}

void frmMain::ShowInfo()
{
    ShowCommPortInfo();
    ui->chkWithoutLeadingZeros->setEnabled(false);
    const ReaderIdentity identity = m_session->readIdentity();
    if (!identity.bPolled)
        return;
    ui->labProduct->setText(identity.ProductName);
    if (!identity.bVersion)
        return;
    ui->labROMSN->setText(identity.ROMSN);
    ui->labROMVersion->setText(identity.ROMVersion);
    ApplyGates(identity.ROMSN, identity.ROMVersion);
    cmdShowBrix7_Click();
}

void frmMain::ApplyGates(const QString &szROMSN, const QString &szROMVersion)
{
    const FirmwareGates gates = FirmwareGates::For(szROMSN, szROMVersion);
    for (const PageBinding &b : m_bindings) {
        const ParameterDescriptor &d = ParameterDescriptors::of(b.Id);
        if (ParameterDescriptors::HiddenWhenClosed(d.Gate))
            b.Widget->setVisible(gates.Open(d.Gate));
        else if (d.Gate != ParameterGate::None)
            b.Widget->setEnabled(gates.Open(d.Gate));
        for (const OfferedValue &v : d.Offered) {
            if (v.Gate != ParameterGate::None)
                OfferGatedValue(static_cast<QComboBox *>(b.Widget), v, gates.Open(v.Gate));
        }
    }
}

// The item is found by its value, wherever it stands.
void frmMain::OfferGatedValue(QComboBox *oCombo, const OfferedValue &value, bool bOffered)
{
    const int iIndex = oCombo->findData(value.Value);
    if (bOffered && iIndex < 0)
        oCombo->addItem(QLatin1String(value.Label), value.Value);
    else if (!bOffered && iIndex >= 0 && oCombo->currentIndex() != iIndex)
        oCombo->removeItem(iIndex);
}

void frmMain::ShowReport(const ValueReport &report)
{
    for (const QString &szError : report.Errors)
        ShowMsg(szError);
    if (!report.Errors.isEmpty())
        ShowProblem(report.Errors.first());
}

void frmMain::ShowProblem(const QString &szProblem)
{
    const ParameterDescriptor *d = ParameterIn(szProblem);
    const PageBinding *b = d ? BindingOf(d->Id) : nullptr;
    if (!b)
        return;
    ShowPageOf(b->Widget);
    // During an operation the pages are disabled; the focus comes when it ends.
    if (m_operations.running())
        m_focusBeforeOperation = b->Widget;
    else
        b->Widget->setFocus();
}

// --- Read, Write, Default ---------------------------------------------------------------

void frmMain::cmdShowBrix7_Click()
{
    OperationGuard operation(m_operations, *m_session);
    AllowCancel();
    ShowMsg(QStringLiteral("Begin Get Device Information..."));
    ReaderSettings read = m_settings;
    if (m_session->read(read, QuickMode())) {
        m_settings = read;
        ShowMsg(QStringLiteral("Get Device Information OK"));
        ShowBrix7();
        m_changes->setBaseline(m_settings);
    } else {
        ShowMsg(QStringLiteral("Get Device Information NG")); // the pages keep what they showed
    }
}

void frmMain::BackUpReader()
{
    const std::optional<ReaderSettings> &held = m_changes->baseline();
    if (!held)
        return; // nothing read from this reader yet: nothing known to keep
    if (m_changes->hasUnknown()) {
        // The last read is no longer what the reader holds.
        ShowMsg(QStringLiteral("No backup: a Write stopped part-way, so the reader's configuration is not known. "
                               "Read to back it up."));
        return;
    }
    QString szError;
    const QString szPath = ReaderBackup::Save(*held, QDateTime::currentDateTime(), &szError);
    ShowMsg(szPath.isEmpty() ? QStringLiteral("Backup NG: ") + szError
                             : QStringLiteral("Backup of the reader's configuration: ") + szPath);
}

void frmMain::cmdApply_Click()
{
    const bool bSaved = SaveBrix7();
    if (bSaved && !MayWriteUnknownValues()) {
        ShowMsg(QStringLiteral("Write NG: cancelled, nothing written"));
        return;
    }
    OperationGuard operation(m_operations, *m_session);
    AllowCancel();
    bool bOk = false;
    BackUpReader();
    if (bSaved) {
        ValueReport report;
        const ReaderSession::WriteResult result = m_session->write(m_settings, QuickMode(), &report);
        ShowReport(report);
        bOk = result == ReaderSession::WriteResult::Written && ShowBrix7();
        if (bOk)
            m_changes->setBaseline(m_settings);
        else if (result == ReaderSession::WriteResult::Failed)
            m_changes->writeStopped();
    }
    ShowMsg(bOk ? QStringLiteral("Write OK") : QStringLiteral("Write NG"));
}

void frmMain::cmdInitialize_Click()
{
    if (!MayOverwriteReader(QStringLiteral("Default writes the factory configuration over the reader's whole "
                                           "configuration."),
                            QStringLiteral("Write Defaults")))
        return;
    OperationGuard operation(m_operations, *m_session);
    AllowCancel();
    BackUpReader();
    // Keys the defaults file leaves out keep what the pages show.
    const ReaderSettings before = m_settings;
    if (!SaveBrix7())
        m_settings = before;
    const ReaderSettings shown = m_settings;
    ValueReport report;
    QString szError;
    const auto result = m_session->writeDefaults(m_szDefaultIniPath, m_settings, QuickMode(), &report,
                                                 &szError, [this](const ReaderSettings &) { ShowBrix7(); });
    ShowReport(report);
    if (result == ReaderSession::WriteResult::Refused && !szError.isEmpty())
        ShowMsg(szError);
    if (result == ReaderSession::WriteResult::Written) {
        m_changes->setBaseline(m_settings);
    } else if (m_comm->Cancel) {
        m_settings = shown; // the pages show the defaults only once they are written
        ShowBrix7();
    }
}

// --- EEPROM test -----------------------------------------------------------------------------

void frmMain::cmdTest_Click()
{
    if (m_bTestRunning) {
        // Caption "Cancel": the test stops after the block it is writing.
        m_bStopRequested = true;
        return;
    }
    if (!MayOverwriteReader(QStringLiteral("The EEPROM test writes every register of the reader twice and "
                                           "leaves them all erased: the reader then runs on its factory values."),
                            QStringLiteral("Start Test")))
        return;
    OperationGuard operation(m_operations, *m_session);
    m_bTestRunning = true;
    m_bStopRequested = false;
    ui->cmdTest->setEnabled(true);
    ui->cmdTest->setText(QStringLiteral("&Cancel"));
    SetShapeColor(kTestRunning);
    const modBrix7::EepromResult result = m_session->testEeprom([this] { return m_bStopRequested; });
    SetShapeColor(result == modBrix7::EepromResult::Passed ? kTestPassed : kTestFailed);
    if (result == modBrix7::EepromResult::Passed)
        m_changes->setBaseline(ReaderSettings()); // erased registers read as the factory values
    m_bTestRunning = false;
    ui->cmdTest->setText(QStringLiteral("&Test EEPROM"));
}

void frmMain::SetShapeColor(const QColor &color)
{
    QPalette palette = ui->Shape1->palette();
    palette.setColor(QPalette::Window, color);
    ui->Shape1->setPalette(palette);
}

// --- Card reads ---------------------------------------------------------------------------------

bool frmMain::ReadCardInfo(bool bShowEmpty)
{
    OperationGuard operation(m_operations, *m_session);
    QListWidget *list = ui->lstTable;
    if (list->count() > 0)
        list->setCurrentRow(-1);
    const modBrix7::CardReading reading = m_session->readCard(bShowEmpty);
    if (!reading.ok())
        return false;
    if (reading.status == modBrix7::CardReading::Status::Card)
        m_editor->ShowCardRead(reading.CardType, reading.CardID);
    else if (reading.status == modBrix7::CardReading::Status::NoCard && !bShowEmpty)
        ui->txtOutputID->clear();
    if (list->count() > 0) {
        bool bLengthError = false;
        const int iRow = m_editor->GetSamdIDIndex(&bLengthError);
        if (!bLengthError)
            list->setCurrentRow(iRow);
    }
    return true;
}

void frmMain::cmdReadCardInfo_Click()
{
    if (!ReadCardInfo(true))
        ShowMsg(QStringLiteral("Can't Get Card Info!"));
}

void frmMain::TimerAutoRead_Timer()
{
    TimerAutoRead->stop();
    if (ui->chkAutoRead->isChecked() && !m_operations.running() && m_comm->PortOpen())
        ReadCardInfo(false);
}
