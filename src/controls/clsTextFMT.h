// SPDX-License-Identifier: Apache-2.0
#pragma once
// Keeps one QLineEdit within a format: decimal or hexadecimal digits up to a
// number of characters, or Latin-1 text up to a number of bytes. Typed keys
// are filtered before the box sees them; text that arrives otherwise (paste,
// a program setting it) is repaired when the box reports the change.
#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QWidget;

class clsTextFMT : public QObject
{
    Q_OBJECT
public:
    enum Format : qint32 { Decimal = 0, Hexadecimal = 1, Text = 2 };

    explicit clsTextFMT(QObject *parent = nullptr);

    /// Binds to oBox when it is a QLineEdit, else leaves the formatter unbound;
    /// any previous binding is dropped first. The box's text is not changed.
    void setFMTTextBox(QWidget *oBox);
    QLineEdit *FMTTextBox() const;

    /// 0 decimal, 1 hexadecimal, 2 text; the box's text is then repaired.
    void setFMTType(qint32 iType);
    qint32 FMTType() const;

    /// Characters (types 0 and 1) or bytes (type 2) a user may enter; below 1
    /// no key but a control key is accepted. Also sets the box's maxLength
    /// (unlimited below 1) unless the formatter keeps long text, then repairs
    /// the text.
    void setByteLen(qint32 iLen);
    qint32 ByteLen() const;

    /// With bKeep, text longer than ByteLen that arrives by paste or program
    /// is kept rather than cut, and ByteLen leaves the box's maxLength alone:
    /// the caller shows that the text is too long instead of losing digits.
    /// Typing is still limited to ByteLen. Off by default.
    void setKeepsLongText(bool bKeep);
    bool KeepsLongText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool AcceptsKey(const QString &szTyped) const;
    QString Repaired(const QString &szText, int *piCaret) const;
    void OnTextChanged(const QString &szText);

    QPointer<QLineEdit> m_oBox;
    qint32 m_iFMTType = Decimal;
    qint32 m_iByteLen = 0;
    bool m_bKeepsLongText = false;
    QString m_szLastText; ///< last text that passed the change rule
};
