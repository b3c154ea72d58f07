// SPDX-License-Identifier: Apache-2.0
#include "app/frmMain.h"

#include <optional>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QVersionNumber>

#include "app/ChangeTracker.h"
#include "app/KeyEcho.h"
#include "app/WindowMemory.h"
#include "app/WindowPrompts.h"
#include "controls/ConvertTableEditor.h"
#include "session/ReaderClient.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/Latin1.h"
#include "ui_frmMain.h"

namespace {
const QString kFileFilter = QStringLiteral("Text (*.txt)");
// The reader's line ends and field separator: 100 ms after the last of them
// the card ID is complete and the automatic card read may ask for it.
bool EndsCardLine(int iChar) { return iChar == 9 || iChar == 10 || iChar == 13; }

// "Brix Dual Setup - V1.5R4" for version 1.5.4.
QString VersionSuffix()
{
    QString szVersion = QCoreApplication::applicationVersion();
    if (szVersion.isEmpty())
        szVersion = QStringLiteral(BRIX_VERSION);
    const QVersionNumber v = QVersionNumber::fromString(szVersion);
    return QStringLiteral(" - V%1.%2R%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion());
}
} // namespace

frmMain::frmMain(const QStringList &szArguments, QWidget *parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::frmMain>()),
      m_client(std::make_unique<ReaderClient>()),
      m_prompts(std::make_unique<WindowPrompts>()),
      m_szDefaultIniPath(modInfoFile::DefaultIniPath())
{
    ui->setupUi(this);
    new KeyEcho(this, ui->txtView, this); // what the reader types shows in the view
    TimerAutoRead = new QTimer(this);
    TimerAutoRead->setObjectName(QStringLiteral("TimerAutoRead"));
    TimerAutoRead->setInterval(100);
    TimerAutoRead->setSingleShot(true);
    InitPages();
    connectHandlers();
    connectPages();
    connectReader();
    InitDesktop();
    Form_Load(szArguments);
    NameControls();
    WindowMemory::Restore(this, ui->SSTab1);
}

frmMain::~frmMain()
{
    // Closing the port on the way out reports it; the pages that would show
    // it go first. The client cancels what runs and waits for its thread.
    m_client->disconnect(this);
    TimerAutoRead->stop();
    m_client.reset();
}

bool frmMain::busy() const
{
    return m_client->busy();
}

void frmMain::setPrompts(std::unique_ptr<WindowPrompts> prompts)
{
    m_prompts = std::move(prompts);
}

void frmMain::Form_Load(const QStringList &szArguments)
{
    ui->SSTab1->setCurrentIndex(0);
    ui->SSTab2->setCurrentIndex(0);
    m_szCaption = windowTitle();
    setWindowTitle(m_szCaption + VersionSuffix() + QStringLiteral("[*]")); // "*" while values are unwritten
    ClearMsg(false);
    for (TextBoxEx *box : {ui->txtPrefix, ui->txtPostfix, ui->txtOnRemove})
        box->setText(QByteArray());
    ui->txtOutputID->clear();
    ui->txtOutputString->clear();
    InitChoices();
    InitSelections();
    // Cleared before the state file loads, so that what loading it reported
    // (a value no choice offers) stays in view.
    ClearMsg(true);
    LoadStateFile();
    ui->chkQuickMode->setChecked(true);
    if (szArguments.join(QLatin1Char(' ')).toUpper().contains(QLatin1String("LABCHECK"))) {
        ui->chkQuickMode->show();
        ui->cmdTest->show();
        ui->Shape1->show();
    }
}

void frmMain::connectHandlers()
{
    connect(ui->cmdAutoScan, &QPushButton::clicked, this, &frmMain::cmdAutoScan_Click);
    // Asked here, not in the handler: AutoScan reads through it too, and has asked already.
    connect(ui->cmdShowBrix7, &QPushButton::clicked, this, [this] {
        if (MayDiscardChanges(QStringLiteral("Reading the reader")))
            cmdShowBrix7_Click();
    });
    connect(ui->cmdApply, &QPushButton::clicked, this, &frmMain::cmdApply_Click);
    connect(ui->cmdInitialize, &QPushButton::clicked, this, &frmMain::cmdInitialize_Click);
    connect(ui->cmdTest, &QPushButton::clicked, this, &frmMain::cmdTest_Click);
    connect(ui->cmdOpen, &QPushButton::clicked, this, &frmMain::cmdOpen_Click);
    connect(ui->cmdSave, &QPushButton::clicked, this, &frmMain::cmdSave_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    connect(ui->cmdReadCardInfo, &QPushButton::clicked, this, &frmMain::cmdReadCardInfo_Click);
    connect(TimerAutoRead, &QTimer::timeout, this, &frmMain::TimerAutoRead_Timer);
    connect(m_client.get(), &ReaderClient::busyChanged, &m_operations, &OperationState::setRunning);
    connect(&m_operations, &OperationState::began, this, &frmMain::OnOperationBegan);
    connect(&m_operations, &OperationState::ended, this, &frmMain::OnOperationEnded);
}

void frmMain::connectReader()
{
    connect(m_client.get(), &ReaderClient::logLine, this, &frmMain::ShowMsg);
    connect(m_client.get(), &ReaderClient::engineError, this, &frmMain::ucCOMM_OnError);
    connect(m_client.get(), &ReaderClient::scanLine, this, &frmMain::ucCOMM_OnScan);
    connect(m_client.get(), &ReaderClient::portEvent, this, &frmMain::ucCOMM_OnPort);
    connect(m_client.get(), &ReaderClient::charReceived, this, &frmMain::ucCOMM_OnChar);
    connect(m_client.get(), &ReaderClient::packetReceived, this, &frmMain::ucCOMM_OnPacket);
}

// --- Messages ---------------------------------------------------------------------

void frmMain::ClearMsg(bool bKeepSettings)
{
    for (QLabel *label : {ui->labProduct, ui->labROMVersion, ui->labROMSN, ui->labPort})
        label->clear();
    ui->txtView->ClearMsg();
    if (!bKeepSettings) {
        for (const PageBinding &b : m_bindings) {
            if (auto *combo = qobject_cast<QComboBox *>(b.Widget))
                combo->setCurrentIndex(-1);
        }
    }
}

void frmMain::ShowMsg(const QString &szMsg)
{
    ui->txtView->ShowMsg(szMsg);
}

// --- Shutting down ----------------------------------------------------------------------

void frmMain::cmdExit_Click()
{
    RequestCancel();
    close();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // An operation that runs fills the pages with its result: ask it to
    // stop, and let the user close again once it has.
    if (busy()) {
        m_bStopRequested = true;
        m_client->stopEepromTest();
        RequestCancel();
        ShowMsg(QStringLiteral("Stopping the running operation: close the window again once it has ended."));
        event->ignore();
        return;
    }
    if (!MayCloseWithChanges()) {
        event->ignore();
        return;
    }
    SaveBrix7();
    SaveStateFile();
    WindowMemory::Save(this, ui->SSTab1);
    event->accept();
}

// --- The program's own state file and the settings files ---------------------------------

void frmMain::LoadStateFile()
{
    const QString szPath = modInfoFile::StateFilePath();
    if (!QFileInfo::exists(szPath))
        return; // a first start has none
    modInfoFile::InfoFileFacts facts;
    QString szError;
    if (!modInfoFile::ReadInfoFile(szPath, m_settings, &facts, &szError)) {
        ShowMsg(szError);
        return;
    }
    // The window's own file never stops its start: what is wrong in it is
    // shown, and a value that is none of its kind leaves the factory one.
    for (const QString &szFinding : facts.Errors + facts.Warnings)
        ShowMsg(modInfoFile::Located(szPath, szFinding));
    if (facts.AutoRead)
        ui->chkAutoRead->setChecked(*facts.AutoRead);
    ShowBrix7();
    m_changes->setRestored(); // whatever reader comes, it never got these pages
}

bool frmMain::SaveStateFile()
{
    return modInfoFile::SaveStateFile(m_settings, m_editor->rows(), ui->chkAutoRead->isChecked());
}

void frmMain::cmdSave_Click()
{
    if (!SaveBrix7()) {
        ShowMsg(QStringLiteral("Save Device Info NG"));
        return;
    }
    const QString szPath = m_prompts->saveFileName(this, kFileFilter);
    if (szPath.isEmpty())
        return;
    QString szError;
    if (modInfoFile::SaveInfoFile(szPath, m_settings, m_editor->rows(), ui->chkAutoRead->isChecked(),
                                  &szError)) {
        ShowMsg(QStringLiteral("Save Device Info To File OK!"));
    } else {
        ShowMsg(QStringLiteral("Save Device Info To File NG!"));
        ShowMsg(szError);
    }
}

void frmMain::cmdOpen_Click()
{
    if (!MayDiscardChanges(QStringLiteral("Opening a file")))
        return;
    const QString szPath = m_prompts->openFileName(this, kFileFilter);
    if (szPath.isEmpty())
        return;
    // The file is laid over what the pages show, so that keys it leaves out
    // keep the user's unsaved edits rather than the last read.
    const ReaderSettings before = m_settings;
    if (!SaveBrix7())
        m_settings = before;
    std::optional<bool> autoRead;
    QString szError;
    QStringList warnings;
    const bool bLoaded = SettingsMerge::MergeFile(szPath, m_settings, &szError, &warnings, &autoRead);
    for (const QString &szWarning : warnings)
        ShowMsg(szWarning);
    if (!bLoaded) {
        ShowMsg(QStringLiteral("Open Device Info From File NG!"));
        for (const QString &szLine : szError.split(QLatin1Char('\n')))
            ShowMsg(szLine);
        ShowProblem(szError);
        return;
    }
    if (autoRead)
        ui->chkAutoRead->setChecked(*autoRead);
    ShowMsg(QStringLiteral("Open Device Info From File OK!"));
    ShowBrix7();
    if (m_client->portState().bOpen && !busy()) {
        ui->cmdApply->setEnabled(true);
        ui->cmdShowBrix7->setEnabled(true);
    }
}

// --- The reader's events ------------------------------------------------------------------

void frmMain::ucCOMM_OnError(const QString &szMessage)
{
    ShowMsg(szMessage);
}

void frmMain::ucCOMM_OnScan(const QString &szMessage)
{
    ShowMsg(szMessage);
}

void frmMain::ucCOMM_OnPort(const QString &, const QString &szMessage)
{
    ShowMsg(szMessage);
    if (m_client->portState().bOpen)
        return;
    // The reader was unplugged: nothing that needs it may stay enabled, and
    // nothing may still describe it.
    for (QLabel *label : {ui->labProduct, ui->labROMVersion, ui->labROMSN, ui->labPort})
        label->clear();
    if (!m_bTestRunning)
        ui->Shape1->setPalette(QPalette());
    ButtonsEnable(!busy());
}

void frmMain::ucCOMM_OnChar(quint8 bChar)
{
    ui->txtView->ShowCharEx(bChar);
    if (EndsCardLine(bChar))
        TimerAutoRead->start(); // restarted by each: fires once the reader is done
}

void frmMain::ucCOMM_OnPacket(const QString &szData, qint16 iEndChar)
{
    ui->txtView->ShowPacket(textenc::toBytes(szData), iEndChar);
    if (EndsCardLine(iEndChar) && !TimerAutoRead->isActive())
        TimerAutoRead->start();
}
