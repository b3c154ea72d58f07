// SPDX-License-Identifier: Apache-2.0
#include "app/MessageView.h"

#include <array>

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTime>

#include "app/Contrast.h"

#include "textenc/ControlNames.h"
#include "textenc/MessageTone.h"

const QColor MessageView::kBlack(0, 0, 0);
const QColor MessageView::kBlue(0, 0, 255);
const QColor MessageView::kRed(255, 0, 0);

namespace {

constexpr int kAutoEnterMs = 100;
const QString kLineEnd = QStringLiteral("\n");

QColor colorOf(textenc::MessageTone tone)
{
    switch (tone) {
    case textenc::MessageTone::Ok:
        return MessageView::kBlue;
    case textenc::MessageTone::Ng:
        return MessageView::kRed;
    case textenc::MessageTone::Plain:
        break;
    }
    return MessageView::kBlack;
}

// Callers end lines with CR LF; the view keeps one LF for it, the line end
// that ShowChar looks for to tell whether a line is still open. Most text
// (every echoed character) holds no CR: it is passed on without building a
// string search for it.
QString documentText(const QString &szText)
{
    if (!szText.contains(QLatin1Char('\r')))
        return szText;
    QString text = szText;
    text.replace(QLatin1String("\r\n"), kLineEnd);
    return text;
}

/// How the view shows each byte of the reader's, made once.
const QString &shownByte(int iChar)
{
    static const std::array<QString, 256> kShown = [] {
        std::array<QString, 256> shown;
        for (int i = 0; i < 256; ++i)
            shown[size_t(i)] = textenc::bracketed(QByteArray(1, char(i)));
        return shown;
    }();
    return kShown[size_t(iChar)];
}

bool isLineEndCode(int code)
{
    return code == '\n' || code == '\r';
}

bool isAutoEnterKey(int code)
{
    return code == '\t' || isLineEndCode(code);
}

} // namespace

MessageView::MessageView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // An undo history of a log only grows: every append would be kept twice.
    setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    setFont(font);

    TimerAutoEnter.setSingleShot(true);
    TimerAutoEnter.setInterval(kAutoEnterMs);
    connect(&TimerAutoEnter, &QTimer::timeout, this, &MessageView::TimerAutoEnter_Timer);

    // At the bottom the view follows the newest line, also when a resize
    // moves the bottom; whoever scrolls up keeps his place.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int iValue) { m_bFollow = iValue >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int iMaximum) {
        if (m_bFollow)
            bar->setValue(iMaximum);
    });
}

void MessageView::ShowMsg(const QString &szMsg)
{
    if (m_bLineOpen) {
        append(kLineEnd, kBlack);
        m_bLineOpen = false;
    }
    append(QTime::currentTime().toString(QStringLiteral("hh:mm:ss - ")), kBlack);
    append(documentText(szMsg) + kLineEnd, colorOf(textenc::toneOf(szMsg)));
    // The message has ended the echo line itself: a break still pending
    // would leave a blank line after it.
    m_bLineEnded = false;
    m_bAutoEnter = false;
    TimerAutoEnter.stop();
}

void MessageView::ShowChar(const QString &szMsg, const QColor &lColor)
{
    if (szMsg.isEmpty())
        return;
    const QString text = documentText(szMsg);
    append(text, lColor);
    // Only text after the last line end keeps the line open; an automatic
    // break closes it, so the next message does not add a blank line.
    m_bLineOpen = !text.endsWith(kLineEnd);
}

void MessageView::ShowCharEx(int iChar)
{
    if (iChar < 0 || iChar > 255)
        return;
    const QString &shown = shownByte(iChar);
    if (isLineEndCode(iChar)) {
        ShowChar(shown, kBlue);
        m_bLineEnded = true;
        m_bAutoEnter = true;
        TimerAutoEnter.start(); // restarts a running timer
        return;
    }
    if (m_bLineEnded) {
        ShowChar(kLineEnd, kBlack);
        m_bLineEnded = false;
        m_bAutoEnter = false;
    }
    ShowChar(shown, iChar < 32 ? kBlue : kBlack);
}

void MessageView::EchoKey(QChar k)
{
    const int code = k.unicode();
    if (m_bAutoEnter && code != 0 && !isAutoEnterKey(code)) {
        m_bAutoEnter = false;
        ShowChar(kLineEnd, kBlack);
    }
    if (code == 0)
        return;
    if (code >= 32) {
        ShowChar(QString(k), kBlack);
        return;
    }
    ShowChar(textenc::bracketed(QByteArray(1, char(code))), kBlue);
    if (isAutoEnterKey(code)) {
        m_bAutoEnter = true;
        TimerAutoEnter.start(); // restarts a running timer
    }
}

void MessageView::ShowPacket(const QByteArray &szData, int iEndChar)
{
    for (char c : szData)
        ShowCharEx(quint8(c));
    if ((iEndChar == '\t' || iEndChar == '\n') && !m_bLineEnded) {
        m_bAutoEnter = true;
        if (!TimerAutoEnter.isActive())
            TimerAutoEnter.start();
    }
    if (iEndChar >= 0 && iEndChar <= 255)
        ShowCharEx(iEndChar);
}

void MessageView::ClearMsg()
{
    m_pending.clear();
    clear();
}

void MessageView::TimerAutoEnter_Timer()
{
    TimerAutoEnter.stop();
    if (!m_bAutoEnter)
        return;
    ShowChar(kLineEnd, kBlack);
    m_bLineEnded = false;
    m_bAutoEnter = false;
}

void MessageView::flush()
{
    m_bFlushPosted = false;
    if (m_pending.empty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const QTextCursor user = textCursor();
    const int anchor = user.anchor();
    const int position = user.position();

    insertPending();
    if (anchor != position)
        keepSelection(anchor, position);

    // Someone reading further up keeps his place.
    if (atBottom)
        bar->setValue(bar->maximum());
}

void MessageView::insertPending()
{
    // A cursor of its own, so the caret the user sees is not moved.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const Run &run : m_pending)
        cursor.insertText(run.text, formatOf(run.color));
    cursor.endEditBlock();
    m_pending.clear();
}

const QTextCharFormat &MessageView::formatOf(const QColor &color)
{
    // One format per colour, kept: the document finds a format it has seen
    // by its hash, which a format made anew for every run computes anew.
    for (const auto &[known, format] : m_formats) {
        if (known == color)
            return format;
    }
    // The palette is read when a colour is first seen; a palette change
    // empties the list (changeEvent), so a dark palette is honoured.
    QTextCharFormat format;
    format.setForeground(Contrast::Readable(color, palette().color(QPalette::Base),
                                            palette().color(QPalette::Text)));
    m_formats.emplace_back(color, format);
    return m_formats.back().second;
}

void MessageView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::PaletteChange)
        m_formats.clear(); // the kept formats were made readable on the old palette
    QPlainTextEdit::changeEvent(e);
}

void MessageView::keepSelection(int anchor, int position)
{
    // Text inserted where a selection ends joins it; put the selection back
    // without the scrolling that moving the caret brings.
    const QTextCursor now = textCursor();
    if (now.anchor() == anchor && now.position() == position)
        return;
    QTextCursor selection(document());
    selection.setPosition(anchor);
    selection.setPosition(position, QTextCursor::KeepAnchor);
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    setTextCursor(selection);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void MessageView::mouseDoubleClickEvent(QMouseEvent *e)
{
    ClearMsg();
    e->accept();
}

void MessageView::contextMenuEvent(QContextMenuEvent *e)
{
    flush();
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, &QPlainTextEdit::copy);
    copyAction->setEnabled(textCursor().hasSelection());
    menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll);
    menu.addSeparator();
    menu.addAction(tr("Clear"), this, &MessageView::ClearMsg);
    menu.exec(e->globalPos());
}

void MessageView::append(const QString &szText, const QColor &color)
{
    if (!m_pending.empty() && m_pending.back().color == color)
        m_pending.back().text += szText;
    else
        m_pending.push_back({szText, color});
    if (!m_bFlushPosted) {
        m_bFlushPosted = true;
        QMetaObject::invokeMethod(this, &MessageView::flush, Qt::QueuedConnection);
    }
}
