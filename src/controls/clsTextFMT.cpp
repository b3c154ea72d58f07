// SPDX-License-Identifier: Apache-2.0
#include "controls/clsTextFMT.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>

namespace {

/// QLineEdit's own "no limit".
constexpr int kUnlimited = 32767;

bool IsLatin1(QChar ch)
{
    return ch.unicode() <= 0xFF;
}

bool HasNonLatin1(const QString &szText)
{
    return std::any_of(szText.begin(), szText.end(), [](QChar ch) { return !IsLatin1(ch); });
}

bool IsDigitOf(qint32 iType, QChar ch)
{
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
        return true;
    return iType == clsTextFMT::Hexadecimal && ch >= QLatin1Char('A') && ch <= QLatin1Char('F');
}

} // namespace

clsTextFMT::clsTextFMT(QObject *parent) : QObject(parent) {}

void clsTextFMT::setFMTTextBox(QWidget *oBox)
{
    if (m_oBox) {
        m_oBox->removeEventFilter(this);
        disconnect(m_oBox, nullptr, this, nullptr);
    }
    m_oBox = qobject_cast<QLineEdit *>(oBox);
    if (!m_oBox)
        return;
    m_szLastText = HasNonLatin1(m_oBox->text()) ? QString() : m_oBox->text();
    m_oBox->installEventFilter(this);
    connect(m_oBox, &QLineEdit::textChanged, this, &clsTextFMT::OnTextChanged);
}

QLineEdit *clsTextFMT::FMTTextBox() const
{
    return m_oBox;
}

void clsTextFMT::setFMTType(qint32 iType)
{
    m_iFMTType = iType;
    if (m_oBox)
        OnTextChanged(m_oBox->text());
}

qint32 clsTextFMT::FMTType() const
{
    return m_iFMTType;
}

void clsTextFMT::setByteLen(qint32 iLen)
{
    m_iByteLen = iLen;
    if (!m_oBox)
        return;
    if (!m_bKeepsLongText)
        m_oBox->setMaxLength(iLen < 1 ? kUnlimited : iLen);
    OnTextChanged(m_oBox->text());
}

qint32 clsTextFMT::ByteLen() const
{
    return m_iByteLen;
}

void clsTextFMT::setKeepsLongText(bool bKeep)
{
    m_bKeepsLongText = bKeep;
}

bool clsTextFMT::KeepsLongText() const
{
    return m_bKeepsLongText;
}

bool clsTextFMT::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_oBox || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Control keys pass untouched: Backspace, arrows, and the box's own
    // shortcuts (Ctrl+C, Ctrl+V ...), whatever text they carry.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString szTyped = key->text();
    if (szTyped.isEmpty() || szTyped.at(0).unicode() < 32 || szTyped.at(0).unicode() == 127)
        return false;
    const QString szKey = m_iFMTType == Text ? szTyped : szTyped.toUpper();
    if (!AcceptsKey(szKey))
        return true;
    if (szKey == szTyped)
        return false;
    m_oBox->insert(szKey);
    return true;
}

bool clsTextFMT::AcceptsKey(const QString &szTyped) const
{
    for (QChar ch : szTyped) {
        if (m_iFMTType == Text ? !IsLatin1(ch) : !IsDigitOf(m_iFMTType, ch))
            return false;
    }
    // The text as it would be with the selection replaced by the key. Every
    // accepted character is one byte, so characters and bytes count alike.
    const QString szText = m_oBox->text();
    const int iSelLen = m_oBox->selectedText().length();
    const int iResultLen = szText.length() - iSelLen + szTyped.length();
    return iResultLen <= m_iByteLen;
}

QString clsTextFMT::Repaired(const QString &szText, int *piCaret) const
{
    QString szFixed;
    if (m_iFMTType == Text) {
        // A character above U+00FF cannot be stored: refuse the change whole.
        if (HasNonLatin1(szText))
            return m_szLastText;
        szFixed = szText;
    } else {
        // Pasted or loaded digits are checked too: an ID must be all digits.
        int iCaret = 0;
        for (int i = 0; i < szText.length(); ++i) {
            const QChar ch = szText.at(i).toUpper();
            if (!IsDigitOf(m_iFMTType, ch))
                continue;
            szFixed.append(ch);
            if (i < *piCaret)
                ++iCaret;
        }
        *piCaret = iCaret;
    }
    if (!m_bKeepsLongText && m_iByteLen > 0 && szFixed.length() > m_iByteLen)
        szFixed.truncate(m_iByteLen);
    *piCaret = qMin(*piCaret, int(szFixed.length()));
    return szFixed;
}

void clsTextFMT::OnTextChanged(const QString &szText)
{
    if (!m_oBox || szText.isEmpty()) {
        m_szLastText = szText;
        return;
    }
    int iCaret = m_oBox->cursorPosition();
    const QString szFixed = Repaired(szText, &iCaret);
    if (szFixed != szText) {
        // Writing back raises textChanged again; that pass finds nothing to do.
        m_oBox->setText(szFixed);
        m_oBox->setCursorPosition(iCaret);
        return;
    }
    m_szLastText = szText;
}
