// SPDX-License-Identifier: Apache-2.0
#pragma once
// One-line entry field for a short byte string that may hold control
// characters. The data (one Latin-1 character per byte) is shown with every
// code 0-31 as its bracketed name in blue ("<CR>") and every other byte as
// itself in black; the data is always read back from the display, so a name
// counts as one byte and a black "<CR>" typed by hand stays four characters.
//
// Keys: Enter, Esc, Tab and Ctrl+letter insert the control character's name
// (Ctrl+A <SOH>, Ctrl+M <CR> ...); Backspace after a name removes the whole
// name; Ctrl+Tab / Ctrl+Shift+Tab move the focus on. Clipboard: the context
// menu, Shift+Ins (paste), Ctrl+Ins (copy), Shift+Del (cut).
//
// Usable in Designer forms by promoting a QTextEdit.
#include <QByteArray>
#include <QString>
#include <QTextEdit>

class TextBoxEx : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(QByteArray Text READ Text WRITE setText NOTIFY Change USER true)
public:
    explicit TextBoxEx(QWidget *parent = nullptr);

    /// The data read back from the display.
    QByteArray Text() const;
    /// Shows szData, caret at the end; data beyond MaxLength is cut.
    void setText(const QByteArray &szData);

    /// Largest number of data bytes, 0 for no limit; setting it cuts at once.
    qint32 MaxLength() const;
    void setMaxLength(qint32 iMaxLength);

    /// Inserts szData at the caret in place of the selection; nothing is
    /// inserted when it is empty or the result would exceed MaxLength (a
    /// selection counts as freeing one byte).
    void setSelText(const QByteArray &szData);

    /// Byte count of Text().
    qint32 TextLength() const;

    /// Bytes of szData in the single-byte code page: 1 per character up to
    /// U+00FF, 2 for any other.
    static qint32 LenX(const QString &szData);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// After every change of the display, the control's own repairs included.
    void Change();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    /// The clipboard gets the selection's data, so a copied <CR> pastes as CR.
    QMimeData *createMimeDataFromSelection() const override;
    void changeEvent(QEvent *e) override;

private:
    void InsertData(const QByteArray &szData);
    void InsertControl(int iCode);
    void TypeCharacter(QChar ch);
    bool HasRoomForKey() const;
    void OnDisplayChanged();
    void Display(const QByteArray &szData);
    QByteArray DataBetween(int iFrom, int iTo, bool *pbError) const;

    qint32 m_iMaxLength = 0;
    bool m_bRebuilding = false;
};
