// SPDX-License-Identifier: Apache-2.0
#include "app/OperationProgress.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

// Drives a progress bar and a cancel button placed in a status bar. begin() resets the state and
// shows both, the show slots turn each report into a range, value and format through setRange, and
// end() hides them again. A click on the button sets a flag that lasts until the next begin();
// while it is set, showWork and showScan leave the status message alone, though the bar still
// moves.
OperationProgress::OperationProgress(QStatusBar *statusBar, QObject *parent)
    : QObject(parent),
      m_statusBar(statusBar),
      m_bar(new QProgressBar(statusBar)),
      m_cancel(new QPushButton(QStringLiteral("&Cancel"), statusBar))
{
    m_bar->setObjectName(QStringLiteral("barProgress"));
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_bar->setMaximumWidth(240);
    m_bar->setTextVisible(true);
    statusBar->addPermanentWidget(m_bar);
    statusBar->addPermanentWidget(m_cancel);
    m_bar->hide();
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &OperationProgress::onCancelClicked);
}

void OperationProgress::begin(bool bCancellable)
{
    m_bCancelRequested = false;
    m_iFirstPattern = -1;
    // A range of 0 to 0 makes QProgressBar show its moving busy indicator, until a report brings a
    // real total.
    setRange(0, 0, QString());
    m_cancel->setEnabled(bCancellable);
    m_bar->show();
    m_cancel->show();
}

void OperationProgress::setCancellable(bool bCancellable)
{
    // Once the button was pressed, a later enable from the running operation must not make it
    // clickable again.
    m_cancel->setEnabled(bCancellable && !m_bCancelRequested);
}

void OperationProgress::end()
{
    m_bar->hide();
    m_cancel->hide();
    m_cancel->setEnabled(false);
    m_statusBar->clearMessage();
}

void OperationProgress::showWork(qint32 lDone, qint32 lTotal, const QString &szWhat)
{
    if (lTotal <= 0)
        return;
    setRange(qBound(0, lDone, lTotal), lTotal, QStringLiteral("%p%"));
    if (!m_bCancelRequested)
        m_statusBar->showMessage(szWhat);
}

void OperationProgress::showBytes(qint32 lReceived, qint32 lExpected)
{
    if (lExpected <= 0)
        return;
    setRange(qBound(0, lReceived, lExpected), lExpected, QStringLiteral("%v of %m bytes"));
}

void OperationProgress::showEepromBlock(quint8 bPattern, qint32 lBlock, qint32 lBlocks)
{
    if (lBlocks <= 0)
        return;
    // The first block reported after begin() fixes which pattern counts as the first half of the
    // bar.
    if (m_iFirstPattern < 0)
        m_iFirstPattern = bPattern;
    // Both patterns share one bar of 2 * lBlocks steps. With 8 blocks, lBlock 2 of the first
    // pattern gives 0 + 2 + 1 = 3 of 16, and of the second 8 + 2 + 1 = 11 of 16.
    const int iDone = (bPattern == m_iFirstPattern ? 0 : lBlocks) + lBlock + 1;
    setRange(qMin(iDone, 2 * lBlocks), 2 * lBlocks, QStringLiteral("%p%"));
    m_statusBar->showMessage(QStringLiteral("Pattern %1h, block %2 of %3")
                                 .arg(QString::number(bPattern, 16).toUpper())
                                 .arg(lBlock + 1)
                                 .arg(lBlocks));
}

void OperationProgress::showScan(const QString &szLine)
{
    setRange(0, 0, QString());
    if (!m_bCancelRequested)
        m_statusBar->showMessage(szLine);
}

void OperationProgress::onCancelClicked()
{
    // Set before the signal goes out, so a directly connected slot already sees
    // isCancelRequested() as true.
    m_bCancelRequested = true;
    m_cancel->setEnabled(false);
    m_statusBar->showMessage(QStringLiteral("Cancelling: the reader stops at its next step..."));
    emit cancelRequested();
}

void OperationProgress::setRange(int iValue, int iMaximum, const QString &szFormat)
{
    m_bar->setRange(0, iMaximum);
    m_bar->setValue(iValue);
    m_bar->setFormat(szFormat);
}
