// SPDX-License-Identifier: Apache-2.0
// What the window does around the pages for the person at the desk: the
// progress of an operation and its Cancel in the status bar, the marks of
// values not yet written to the reader and the questions before they are
// lost or the reader is overwritten, and the keys that reach every control.
#include "app/frmMain.h"

#include <QShortcut>
#include <QStatusBar>

#include "app/ChangeTracker.h"
#include "app/OperationProgress.h"
#include "app/WindowPrompts.h"
#include "reader/ParameterDescriptors.h"
#include "session/ReaderClient.h"
#include "ui_frmMain.h"

namespace {
QString Key(ParameterId id)
{
    return QLatin1String(ParameterDescriptors::of(id).FileKey);
}

// "Filter_Start(3)" and "Filter_Length(3)" for strip 2.
QStringList FilterKeys(int iStrip)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(ParameterId::CardFilter);
    return {QStringLiteral("%1(%2)").arg(QLatin1String(d.FileKey)).arg(iStrip + 1),
            QStringLiteral("%1(%2)").arg(QLatin1String(d.HexKey)).arg(iStrip + 1)};
}

QStringList ConvertKeys()
{
    QStringList keys;
    for (int i = 1; i <= 16; ++i)
        keys.append(QStringLiteral("%1(%2)").arg(Key(ParameterId::CardInfo)).arg(i));
    return keys;
}

QString PhaseText(modBrix7::Phase phase)
{
    switch (phase) {
    case modBrix7::Phase::Read:
        return QStringLiteral("Reading the reader's configuration");
    case modBrix7::Phase::CompareRead:
        return QStringLiteral("Reading what the reader holds before writing");
    case modBrix7::Phase::Write:
        return QStringLiteral("Writing the configuration");
    }
    return QString();
}

QString Changes(int iCount)
{
    return iCount == 1 ? QStringLiteral("1 change") : QStringLiteral("%1 changes").arg(iCount);
}
} // namespace

void frmMain::InitDesktop()
{
    m_progress = new OperationProgress(statusBar(), this);
    connect(m_progress, &OperationProgress::cancelRequested, this, &frmMain::cmdCancel_Click);
    connectProgress();
    TrackChanges();
    InitKeys();
    HoldLayout();
}

// --- Progress and Cancel ------------------------------------------------------------------

void frmMain::connectProgress()
{
    connect(m_client.get(), &ReaderClient::workProgress, this,
            [this](qint32 lDone, qint32 lTotal, modBrix7::Phase phase) {
                m_progress->showWork(lDone, lTotal, PhaseText(phase));
            });
    connect(m_client.get(), &ReaderClient::eepromProgress, m_progress, &OperationProgress::showEepromBlock);
    // A bulk read reports its dump's bytes as its own work; only the EEPROM
    // test's check shows a dump's bytes.
    connect(m_client.get(), &ReaderClient::dumpProgress, m_progress, [this](qint32 lReceived, qint32 lExpected) {
        if (m_bTestRunning)
            m_progress->showBytes(lReceived, lExpected);
    });
    connect(m_client.get(), &ReaderClient::scanLine, m_progress, &OperationProgress::showScan);
    connect(&m_operations, &OperationState::began, m_progress, [this] { m_progress->begin(false); });
    connect(&m_operations, &OperationState::ended, m_progress, &OperationProgress::end);
    // After the bar has gone: a Write that stopped part-way leaves its word.
    connect(&m_operations, &OperationState::ended, this, [this] {
        if (!m_changes->partlyWritten().isEmpty())
            statusBar()->showMessage(m_changes->partlyWritten());
    });
}

// AutoScan, Read, Write and Default may be stopped; the EEPROM test has its
// own Cancel, and a card read is over before anyone could press one.
void frmMain::AllowCancel()
{
    m_progress->setCancellable(true);
}

void frmMain::cmdCancel_Click()
{
    RequestCancel();
}

void frmMain::RequestCancel()
{
    // The engine stops at its next register, dump or port; the operation
    // then logs its own NG line.
    m_cancelled = true;
    m_client->cancel();
}

// --- Unwritten changes --------------------------------------------------------------------

void frmMain::TrackChanges()
{
    m_changes = new ChangeTracker(this, ui->labUnwritten, [this]() -> std::optional<ReaderSettings> {
        ReaderSettings pages = m_settings;
        if (!SavePages(pages, false))
            return std::nullopt;
        return pages;
    }, this);
    // Every control's own change signal: not all of them report an edit.
    for (const PageBinding &b : m_bindings) {
        if (b.Id == ParameterId::CardInfo)
            m_changes->addMark(ConvertKeys(), b.Label);
        else if (b.Label)
            m_changes->addMark({Key(b.Id)}, b.Label);
        if (b.Id != ParameterId::CardFilter)
            m_changes->watch(b.Widget);
    }
    const std::array<QLabel *, 10> cardNames = {ui->lblCardName_0, ui->lblCardName_1, ui->lblCardName_2,
                                                ui->lblCardName_3, ui->lblCardName_4, ui->lblCardName_5,
                                                ui->lblCardName_6, ui->lblCardName_7, ui->lblCardName_8,
                                                ui->lblCardName_9};
    for (int i = 0; i < 10; ++i)
        m_changes->addMark(FilterKeys(i), cardNames[i]);
    m_changes->addTabs(ui->SSTab1);
    m_changes->addTabs(ui->SSTab2);
    for (ucTextScroll *strip : oCardSNLen)
        m_changes->watch(strip);
}

bool frmMain::MayDiscardChanges(const QString &szAction)
{
    const int iCount = m_changes->count();
    if (!m_changes->unwritten())
        return true;
    const QString szHeld = iCount > 0 ? QStringLiteral("The pages hold %1 not written to the reader.").arg(Changes(iCount))
                                      : QStringLiteral("The pages hold the last session's values, restored at start "
                                                       "and not written to this reader.");
    return m_prompts->confirm(this, m_szCaption,
                              szHeld + QStringLiteral("\n%1 replaces them; write them first to keep them.").arg(szAction),
                              QStringLiteral("Discard Changes"));
}

bool frmMain::MayWriteUnknownValues()
{
    const ValueReport report = ReaderSession::check(m_settings);
    if (!report.ok() || report.Warnings.isEmpty())
        return true; // nothing to ask, or the write refuses it and says why
    for (const QString &szWarning : report.Warnings)
        ShowMsg(szWarning);
    return m_prompts->confirm(this, m_szCaption,
                              QStringLiteral("No choice of the pages offers these values:\n%1\n"
                                             "Each is written as it is shown.")
                                  .arg(report.Warnings.join(QLatin1Char('\n'))),
                              QStringLiteral("Write Anyway"));
}

bool frmMain::MayOverwriteReader(const QString &szWhat, const QString &szAccept)
{
    QString szText = szWhat;
    if (const int iCount = m_changes->count())
        szText += QStringLiteral("\nThe %1 on the pages not yet written are lost too.").arg(Changes(iCount));
    return m_prompts->confirm(this, m_szCaption, szText, szAccept);
}

bool frmMain::MayCloseWithChanges()
{
    const int iCount = m_changes->count();
    if (iCount == 0)
        return true;
    // After a Write stopped part-way the reader is neither as read nor as shown.
    const bool bPartly = m_changes->hasUnknown() || !m_changes->partlyWritten().isEmpty();
    const QString szReader = bPartly ? QStringLiteral("a Write stopped part-way, so the reader may hold part of "
                                                      "the changes")
                                     : QStringLiteral("the reader keeps its configuration");
    return m_prompts->confirm(this, m_szCaption,
                              QStringLiteral("%1 on the pages %2 not written to the reader: %3. The pages are kept "
                                             "for the next start.")
                                  .arg(Changes(iCount), iCount == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                       szReader),
                              QStringLiteral("Close Without Writing"));
}

// --- The keyboard -------------------------------------------------------------------------

// Every button has its Alt mnemonic in the form. No shortcut here may be a
// Ctrl+letter: a reader in keyboard mode types control characters that way.
void frmMain::InitKeys()
{
    auto *read = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(read, &QShortcut::activated, this, [this] {
        if (ui->cmdShowBrix7->isEnabled())
            ui->cmdShowBrix7->click();
    });
    // Ctrl+Tab stays with the data text boxes, where Tab is a character.
    const std::pair<QKeySequence, int> pageKeys[] = {{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                                     {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto &[keys, iStep] : pageKeys) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, iStep = iStep] {
            const int iCount = ui->SSTab1->count();
            ui->SSTab1->setCurrentIndex((ui->SSTab1->currentIndex() + iStep + iCount) % iCount);
        });
    }
}
