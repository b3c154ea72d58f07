// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a running reader operation shows at the right of the window's status
// bar: a progress bar and a "Cancel" button. The bar follows whatever the
// operation reports: the registers of a bulk read or write, the bytes of a dump,
// the blocks of the EEPROM test; a scan, which cannot know how many ports it
// will try, shows a moving bar and the port it is trying as the status
// message. Both widgets are hidden while no operation runs.
#include <QObject>
#include <QString>

class QProgressBar;
class QPushButton;
class QStatusBar;

class OperationProgress : public QObject
{
    Q_OBJECT
public:
    /// Adds the bar and the button to statusBar, which owns them.
    explicit OperationProgress(QStatusBar *statusBar, QObject *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isCancelRequested() const { return m_bCancelRequested; }

public slots:
    /// Shows a moving bar; "Cancel" is enabled only when bCancellable.
    void begin(bool bCancellable);
    /// Enables or disables "Cancel" for the operation that runs.
    void setCancellable(bool bCancellable);
    /// Hides both widgets and clears the status message.
    void end();
    /// A bulk operation has done lDone of lTotal units of its work (registers,
    /// or a dump's bytes); szWhat says what it is doing ("Reading").
    void showWork(qint32 lDone, qint32 lTotal, const QString &szWhat);
    /// A dump has lReceived of lExpected bytes.
    void showBytes(qint32 lReceived, qint32 lExpected);
    /// The EEPROM test wrote block lBlock (0-based) of lBlocks with bPattern;
    /// the test writes two patterns, one after the other.
    void showEepromBlock(quint8 bPattern, qint32 lBlock, qint32 lBlocks);
    /// A scan line ("Scan COM1, BaudRate=9600"): the bar keeps moving.
    void showScan(const QString &szLine);

signals:
    /// The user pressed "Cancel"; the button stays disabled until the next begin().
    void cancelRequested();

private:
    void onCancelClicked();
    void setRange(int iValue, int iMaximum, const QString &szFormat);

    QStatusBar *m_statusBar;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    bool m_bCancelRequested = false;
    int m_iFirstPattern = -1; ///< the EEPROM test's first pattern, -1 before it
};
