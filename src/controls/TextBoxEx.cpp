// SPDX-License-Identifier: Apache-2.0
#include "controls/TextBoxEx.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"

namespace {

const QColor kNameColour(0, 0, 255);
const QColor kDataColour(0, 0, 0);

QTextCharFormat Coloured(const QColor &c)
{
    QTextCharFormat format;
    format.setForeground(c);
    return format;
}

/// Inserts data at the cursor in place of its selection: codes 0-31 as their
/// bracketed names in the name colour, every other byte as itself.
void InsertDisplay(QTextCursor &cursor, const QByteArray &szData)
{
    for (char c : szData) {
        const uchar b = uchar(c);
        if (b < 32)
            cursor.insertText(QLatin1Char('<') + textenc::controlName(b) + QLatin1Char('>'),
                              Coloured(kNameColour));
        else
            cursor.insertText(QString(QChar(b)), Coloured(kDataColour));
    }
}

struct DisplayChar {
    QChar ch;
    bool bName; ///< shown in the name colour
};

/// The control code whose bracketed name is szName (letter case ignored), or -1.
int CodeOfName(const QString &szName)
{
    for (int code = 0; code < 32; ++code) {
        const QString szBracketed = QLatin1Char('<') + textenc::controlName(code) + QLatin1Char('>');
        if (szName.compare(szBracketed, Qt::CaseInsensitive) == 0)
            return code;
    }
    return -1;
}

/// Reads the data back from the display: a blue run "<NAME>" is one control
/// character, anything not blue is itself. Half names are errors and dropped.
QByteArray DataOf(const QVector<DisplayChar> &display, bool *pbError)
{
    QByteArray data;
    QString szName;
    bool bOpen = false;
    bool bError = false;
    for (const DisplayChar &dc : display) {
        if (dc.ch.unicode() > 0xFF) {
            bError = true; // cannot be a byte; only a repair removes it
        } else if (!dc.bName) {
            bError = bError || bOpen;
            bOpen = false;
            data.append(char(dc.ch.unicode()));
        } else if (dc.ch == QLatin1Char('<')) {
            bError = bError || bOpen;
            bOpen = true;
            szName = dc.ch;
        } else if (!bOpen) {
            bError = bError || dc.ch == QLatin1Char('>');
        } else if (dc.ch == QLatin1Char('>')) {
            const int code = CodeOfName(szName + dc.ch);
            if (code >= 0)
                data.append(char(code));
            bError = bError || code < 0;
            bOpen = false;
        } else {
            szName.append(dc.ch);
        }
    }
    if (pbError)
        *pbError = bError || bOpen;
    return data;
}

/// The control code of a key that stands for one: Enter, Esc, and Ctrl with
/// a letter or one of @ [ \ ] ^ _ . Taken from the key, not its text, since
/// platforms differ in the text they send with Ctrl.
int ControlCodeOf(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return '\r';
    if (key == Qt::Key_Escape)
        return 27;
    if (!(mods & Qt::ControlModifier))
        return -1;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_At: return 0;
    case Qt::Key_BracketLeft: return 27;
    case Qt::Key_Backslash: return 28;
    case Qt::Key_BracketRight: return 29;
    case Qt::Key_AsciiCircum: return 30;
    case Qt::Key_Underscore: return 31;
    default: return -1;
    }
}

/// Keys the display edits and moves by as any text box does.
bool IsEditingKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

QFont DataFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

TextBoxEx::TextBoxEx(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(false); // every repair would be an undo step of its own
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Typed text arrives through key events only, where it is checked.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(DataFont());
    document()->setDocumentMargin(2);
    setCurrentCharFormat(Coloured(kDataColour));
    connect(this, &QTextEdit::textChanged, this, &TextBoxEx::OnDisplayChanged);
}

QByteArray TextBoxEx::Text() const
{
    return DataBetween(0, document()->characterCount(), nullptr);
}

void TextBoxEx::setText(const QByteArray &szData)
{
    Display(szData);
    OnDisplayChanged();
}

qint32 TextBoxEx::MaxLength() const
{
    return m_iMaxLength;
}

void TextBoxEx::setMaxLength(qint32 iMaxLength)
{
    m_iMaxLength = iMaxLength;
    OnDisplayChanged();
}

void TextBoxEx::setSelText(const QByteArray &szData)
{
    qint32 n = TextLength() + qint32(szData.size());
    if (n > 0 && textCursor().hasSelection())
        --n;
    if ((m_iMaxLength >= 1 && n > m_iMaxLength) || n == 0)
        return;
    InsertData(szData);
}

qint32 TextBoxEx::TextLength() const
{
    return qint32(Text().size());
}

qint32 TextBoxEx::LenX(const QString &szData)
{
    qint32 n = 0;
    for (QChar ch : szData)
        n += ch.unicode() <= 0xFF ? 1 : 2;
    return n;
}

QSize TextBoxEx::sizeHint() const
{
    const int iFrame = 2 * frameWidth();
    const int iMargin = 2 * int(document()->documentMargin());
    const int iHeight = fontMetrics().height() + iMargin + iFrame;
    return QSize(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 20 + iMargin + iFrame, iHeight);
}

QSize TextBoxEx::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 4, sizeHint().height());
}

bool TextBoxEx::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Ctrl+letter is a control character here, never a shortcut.
        auto *key = static_cast<QKeyEvent *>(e);
        if (ControlCodeOf(key->key(), key->modifiers()) >= 0) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        // Tab is data here, taken before the focus chain sees it; the focus
        // moves on with Ctrl+Tab and back with Shift+Tab or Ctrl+Shift+Tab.
        auto *key = static_cast<QKeyEvent *>(e);
        const bool bBack = key->key() == Qt::Key_Backtab
                           || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (bBack || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier))) {
            QWidget::focusNextPrevChild(!bBack);
            return true;
        }
        if (key->key() == Qt::Key_Tab) {
            if (HasRoomForKey())
                InsertControl('\t');
            return true;
        }
    }
    return QTextEdit::event(e);
}

void TextBoxEx::keyPressEvent(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (key == Qt::Key_Insert && mods == Qt::ShiftModifier) {
        paste();
        return;
    }
    if (key == Qt::Key_Insert && mods == Qt::ControlModifier) {
        copy();
        return;
    }
    if (key == Qt::Key_Delete && mods == Qt::ShiftModifier) {
        cut();
        return;
    }
    if (IsEditingKey(key)) {
        QTextEdit::keyPressEvent(e);
        return;
    }
    const int code = ControlCodeOf(key, mods);
    if (code >= 0) {
        if (HasRoomForKey())
            InsertControl(code);
        return;
    }
    const QString szTyped = e->text();
    const bool bPrintable = !szTyped.isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier))
                            && std::all_of(szTyped.begin(), szTyped.end(), [](QChar ch) {
                                   return ch.unicode() >= 32 && ch.unicode() != 127;
                               });
    if (!bPrintable) {
        e->ignore();
        return;
    }
    for (QChar ch : szTyped)
        TypeCharacter(ch);
}

bool TextBoxEx::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void TextBoxEx::insertFromMimeData(const QMimeData *source)
{
    const QString szText = source->text();
    // Refused whole: a character the code page cannot hold would become '?'.
    if (std::any_of(szText.begin(), szText.end(), [](QChar ch) { return ch.unicode() > 0xFF; }))
        return;
    // Inserted as data; the change check cuts what goes beyond MaxLength.
    InsertData(textenc::toBytes(szText));
}

QMimeData *TextBoxEx::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *mime = new QMimeData;
    mime->setText(textenc::fromBytes(DataBetween(cursor.selectionStart(), cursor.selectionEnd(), nullptr)));
    return mime;
}

void TextBoxEx::changeEvent(QEvent *e)
{
    QTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        updateGeometry();
}

bool TextBoxEx::HasRoomForKey() const
{
    if (m_iMaxLength <= 0)
        return true;
    qint32 n = TextLength();
    // A selection is replaced by the key, so it frees at least one byte.
    if (textCursor().hasSelection())
        --n;
    return n < m_iMaxLength;
}

void TextBoxEx::InsertControl(int iCode)
{
    InsertData(QByteArray(1, char(iCode)));
}

void TextBoxEx::TypeCharacter(QChar ch)
{
    if (ch.unicode() > 0xFF || !HasRoomForKey())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(QString(ch), Coloured(kDataColour));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void TextBoxEx::InsertData(const QByteArray &szData)
{
    QTextCursor cursor = textCursor();
    // One edit block, so the change check sees the insertion whole and not
    // the moment the selection has gone.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertDisplay(cursor, szData);
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(Coloured(kDataColour));
}

void TextBoxEx::Display(const QByteArray &szData)
{
    const bool bWasRebuilding = m_bRebuilding;
    m_bRebuilding = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    InsertDisplay(cursor, szData);
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(Coloured(kDataColour));
    m_bRebuilding = bWasRebuilding;
}

QByteArray TextBoxEx::DataBetween(int iFrom, int iTo, bool *pbError) const
{
    QVector<DisplayChar> display;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QBrush brush = fragment.charFormat().foreground();
            const bool bName = brush.style() != Qt::NoBrush && brush.color() == kNameColour;
            const QString szText = fragment.text();
            for (int i = 0; i < szText.length(); ++i) {
                const int iPos = fragment.position() + i;
                if (iPos >= iFrom && iPos < iTo)
                    display.append({szText.at(i), bName});
            }
        }
    }
    return DataOf(display, pbError);
}

void TextBoxEx::OnDisplayChanged()
{
    if (m_bRebuilding)
        return;
    bool bError = false;
    QByteArray data = DataBetween(0, document()->characterCount(), &bError);
    const bool bTooLong = m_iMaxLength > 0 && data.size() > m_iMaxLength;
    if (bError || bTooLong) {
        if (bTooLong)
            data.truncate(m_iMaxLength);
        const QTextCursor old = textCursor();
        int p = old.selectionStart();
        int l = old.selectionEnd() - p;
        const QString szOld = toPlainText();
        Display(data);
        const QString szNew = toPlainText();
        if (bError) {
            // Back to where the repaired display still matches the old one, so
            // the caret stays in front of the text the user did not touch.
            const auto charAt = [](const QString &s, int i) { return i <= s.length() ? s.at(i - 1) : QChar(); };
            while (p >= 1 && charAt(szNew, p) != charAt(szOld, p))
                --p;
            l = 0;
        }
        if (p > szNew.length()) {
            p = int(szNew.length());
            l = 0;
        }
        QTextCursor cursor = textCursor();
        cursor.setPosition(p);
        cursor.setPosition(p + l, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        setCurrentCharFormat(Coloured(kDataColour));
    }
    emit Change();
}
