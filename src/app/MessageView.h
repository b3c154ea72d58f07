// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window's message view: time-stamped progress lines in black, blue (" OK")
// or red (" NG"), and the echo of every character the reader sends or types,
// control characters by name ("<CR>") in blue. The view is only ever appended
// to at its end; nobody types into it.
//
// Appends are collected and written at the next turn of the event loop in one
// edit block, so a burst of echoed characters costs one insertion per colour
// run, however long the text already is. Usable in Designer forms by
// promoting a QPlainTextEdit.
#include <QByteArray>
#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCharFormat>
#include <QTimer>
#include <utility>
#include <vector>

class MessageView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MessageView(QWidget *parent = nullptr);

    /// Appends one line "hh:mm:ss - szMsg", the time in black, the message in
    /// blue when it holds " OK", red when it holds " NG", black otherwise. An
    /// open echo line is ended first; a pending automatic line break is dropped.
    void ShowMsg(const QString &szMsg);
    /// Appends raw text in a colour; CR LF in szMsg ends a line.
    void ShowChar(const QString &szMsg, const QColor &lColor);
    /// Echoes one byte received from the reader (0-255): CR and LF by name,
    /// followed by an automatic line break 100 ms later unless more follows;
    /// other control codes by name, every other byte as its character.
    void ShowCharEx(int iChar);
    /// Echoes one character typed on the keyboard (the reader in keyboard
    /// mode types card IDs); TAB, LF and CR are followed by an automatic line
    /// break 100 ms later, a NUL shows nothing.
    void EchoKey(QChar k);
    /// Echoes a packet the engine received outside a command and the code that
    /// ended it (-1 when the packet timer flushed it). A packet ended by TAB or
    /// LF schedules a line break unless a line already ended.
    void ShowPacket(const QByteArray &szData, int iEndChar);
    /// Empties the view; the line state is left as it is.
    void ClearMsg();

    /// Writes the appends still pending into the view now, instead of at the
    /// next turn of the event loop.
    void flush();

    static const QColor kBlack;
    static const QColor kBlue;
    static const QColor kRed;

public slots:
    /// The automatic line break: ends the echo line when one is pending.
    void TimerAutoEnter_Timer();

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    struct Run {
        QString text;
        QColor color;
    };

    void append(const QString &szText, const QColor &color);
    void insertPending();
    const QTextCharFormat &formatOf(const QColor &color);
    void keepSelection(int anchor, int position);

    QTimer TimerAutoEnter;
    std::vector<Run> m_pending;
    std::vector<std::pair<QColor, QTextCharFormat>> m_formats;
    bool m_bFlushPosted = false;
    bool m_bFollow = true;      ///< scrolled to the bottom: new lines stay in view

    bool m_bLineOpen = false;   ///< the last line holds echoed text and is not ended
    bool m_bLineEnded = false;  ///< a CR or LF from the reader was shown
    bool m_bAutoEnter = false;  ///< an automatic line break is pending
};
