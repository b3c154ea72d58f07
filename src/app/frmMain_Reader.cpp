// SPDX-License-Identifier: Apache-2.0
// The window's reader operations: AutoScan with the device information and
// the firmware gates, Read, Write, Default, the EEPROM test and the card
// reads. Each is a request to the reader client, or a chain of them, each
// step made from the result of the one before; the pages are filled only
// from a result.
#include "app/frmMain.h"

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include "app/ChangeTracker.h"
#include "app/ReaderBackup.h"
#include "app/WindowPrompts.h"
#include "controls/ConvertTableEditor.h"
#include "session/FirmwareGates.h"
#include "session/ReaderClient.h"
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
    m_cancelled = false;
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
    m_client->beginOperation();
    AllowCancel();
    ClearMsg(true);
    m_client->scan([this](const ScanResult &result) {
        if (result.connect.ok())
            ShowInfo([this, result] { EndAutoScan(result); });
        else
            EndAutoScan(result);
    });
}

void frmMain::EndAutoScan(const ScanResult &result)
{
    m_client->endOperation();
    const ConnectResult &connect = result.connect;
    if (connect.status == ConnectResult::Status::NoReader || connect.status == ConnectResult::Status::NotOpened) {
        if (!connect.szMessage.isEmpty())
            ShowMsg(connect.szMessage);
        // Once this result is answered: the window is idle again while the
        // dialog is up, and shows no progress for a scan that is over.
        QMetaObject::invokeMethod(this, [this, szText = result.szMissingDevice] {
            m_prompts->warning(this, m_szCaption, szText);
        }, Qt::QueuedConnection);
    } else if (connect.status == ConnectResult::Status::Cancelled) {
        ShowMsg(QStringLiteral("AutoScan NG: cancelled"));
    }
    ui->txtView->setFocus();
}

void frmMain::ShowInfo(std::function<void()> then)
{
    ShowCommPortInfo();
    ui->chkWithoutLeadingZeros->setEnabled(false);
    m_client->readIdentity([this, then](const ReaderIdentity &identity) {
        if (!identity.bPolled)
            return then();
        ui->labProduct->setText(identity.ProductName);
        if (!identity.bVersion)
            return then();
        ui->labROMSN->setText(identity.ROMSN);
        ui->labROMVersion->setText(identity.ROMVersion);
        ApplyGates(identity.ROMSN, identity.ROMVersion);
        ReadConfiguration(then);
    });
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
    if (busy())
        m_focusBeforeOperation = b->Widget;
    else
        b->Widget->setFocus();
}

// --- Read, Write, Default ---------------------------------------------------------------

void frmMain::cmdShowBrix7_Click()
{
    ReadConfiguration([] {});
}

void frmMain::ReadConfiguration(std::function<void()> then)
{
    m_client->beginOperation();
    AllowCancel();
    ShowMsg(QStringLiteral("Begin Get Device Information..."));
    m_client->read(m_settings, QuickMode(), [this, then](const ReadResult &result) {
        if (result.bOk) {
            m_settings = result.settings;
            ShowMsg(QStringLiteral("Get Device Information OK"));
            ShowBrix7();
            m_changes->setBaseline(m_settings);
        } else {
            ShowMsg(QStringLiteral("Get Device Information NG")); // the pages keep what they showed
        }
        m_client->endOperation();
        then();
    });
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
    m_client->beginOperation();
    AllowCancel();
    BackUpReader();
    if (!bSaved) {
        ShowMsg(QStringLiteral("Write NG"));
        m_client->endOperation();
        return;
    }
    m_client->write(m_settings, QuickMode(), [this](const WriteOutcome &outcome) {
        m_settings = outcome.settings; // the write normalises what it writes
        ShowReport(outcome.report);
        const bool bOk = TakeWriteOutcome(outcome) && ShowBrix7();
        ShowMsg(bOk ? QStringLiteral("Write OK") : QStringLiteral("Write NG"));
        m_client->endOperation();
    });
}

bool frmMain::TakeWriteOutcome(const WriteOutcome &outcome)
{
    if (outcome.result == ReaderSession::WriteResult::Failed) {
        for (const QString &szLine : m_changes->writeStopped(outcome.journal, m_settings).lines())
            ShowMsg(szLine);
        return false;
    }
    if (outcome.result != ReaderSession::WriteResult::Written)
        return false;
    const ReadBack &back = outcome.readBack;
    for (const QString &szLine : back.lines())
        ShowMsg(szLine);
    if (back.status == ReadBack::Status::NotRead) {
        m_changes->writeStopped(); // every step answered, and nothing known of the reader
        return false;
    }
    // What it holds: a value it did not take stays marked.
    ReaderSettings held = m_settings;
    for (const SettingDifference &d : back.differences)
        SettingsDiff::CopyValue(d.key, back.held, held);
    m_changes->setBaseline(held);
    return back.agrees();
}

void frmMain::cmdInitialize_Click()
{
    if (!MayOverwriteReader(QStringLiteral("Default writes the factory configuration over the reader's whole "
                                           "configuration."),
                            QStringLiteral("Write Defaults")))
        return;
    m_client->beginOperation();
    AllowCancel();
    BackUpReader();
    // Keys the defaults file leaves out keep what the pages show.
    const ReaderSettings before = m_settings;
    if (!SaveBrix7())
        m_settings = before;
    const ReaderSettings shown = m_settings;
    const auto loaded = [this](const ReaderSettings &record) {
        m_settings = record;
        ShowBrix7();
    };
    m_client->writeDefaults(m_szDefaultIniPath, m_settings, QuickMode(), loaded,
                            [this, shown](const WriteOutcome &outcome) {
        m_settings = outcome.settings;
        ShowReport(outcome.report);
        if (outcome.result == ReaderSession::WriteResult::Refused && !outcome.szError.isEmpty()) {
            for (const QString &szLine : outcome.szError.split(QLatin1Char('\n')))
                ShowMsg(szLine);
        }
        TakeWriteOutcome(outcome);
        if (outcome.result != ReaderSession::WriteResult::Written && m_cancelled) {
            m_settings = shown; // the pages show the defaults only once they are written
            ShowBrix7();
        }
        m_client->endOperation();
    });
}

// --- EEPROM test -----------------------------------------------------------------------------

void frmMain::cmdTest_Click()
{
    if (m_bTestRunning) {
        // Caption "Cancel": the test stops after the block it is writing.
        m_bStopRequested = true;
        m_client->stopEepromTest();
        return;
    }
    if (!MayOverwriteReader(QStringLiteral("The EEPROM test writes every register of the reader twice and "
                                           "leaves them all erased: the reader then runs on its factory values."),
                            QStringLiteral("Start Test")))
        return;
    m_bTestRunning = true;
    m_bStopRequested = false;
    m_client->testEeprom([this](modBrix7::EepromResult result) {
        SetShapeColor(result == modBrix7::EepromResult::Passed ? kTestPassed : kTestFailed);
        if (result == modBrix7::EepromResult::Passed)
            m_changes->setBaseline(ReaderSettings()); // erased registers read as the factory values
        m_bTestRunning = false;
        ui->cmdTest->setText(QStringLiteral("&Test EEPROM"));
    });
    ui->cmdTest->setEnabled(true);
    ui->cmdTest->setText(QStringLiteral("&Cancel"));
    SetShapeColor(kTestRunning);
}

void frmMain::SetShapeColor(const QColor &color)
{
    QPalette palette = ui->Shape1->palette();
    palette.setColor(QPalette::Window, color);
    ui->Shape1->setPalette(palette);
}

// --- Card reads ---------------------------------------------------------------------------------

void frmMain::ReadCardInfo(bool bShowEmpty, bool bAutomatic, std::function<void(bool)> done)
{
    m_client->readCard(bShowEmpty, bAutomatic, [this, bShowEmpty, done](const CardReadResult &result) {
        if (!result.bRan)
            return; // an operation ran by then: the automatic read waits for the next card
        QListWidget *list = ui->lstTable;
        if (list->count() > 0)
            list->setCurrentRow(-1);
        const modBrix7::CardReading &reading = result.reading;
        if (reading.ok()) {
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
        }
        if (done)
            done(reading.ok());
    });
}

void frmMain::cmdReadCardInfo_Click()
{
    ReadCardInfo(true, false, [this](bool bOk) {
        if (!bOk)
            ShowMsg(QStringLiteral("Can't Get Card Info!"));
    });
}

void frmMain::TimerAutoRead_Timer()
{
    TimerAutoRead->stop();
    // The reader's thread decides again when it gets to the request.
    if (ui->chkAutoRead->isChecked() && !busy() && m_client->portState().bOpen)
        ReadCardInfo(false, true);
}
