#include "controls/TextBoxEx.h"

TextBoxEx::TextBoxEx(QWidget *parent) : QTextEdit(parent) {}
QByteArray TextBoxEx::Text() const { return {}; }
void TextBoxEx::setText(const QByteArray &) {}
qint32 TextBoxEx::MaxLength() const { return m_iMaxLength; }
void TextBoxEx::setMaxLength(qint32 i) { m_iMaxLength = i; }
void TextBoxEx::setSelText(const QByteArray &) {}
qint32 TextBoxEx::TextLength() const { return 0; }
qint32 TextBoxEx::LenX(const QString &s) { return s.length(); }
QSize TextBoxEx::sizeHint() const { return QTextEdit::sizeHint(); }
QSize TextBoxEx::minimumSizeHint() const { return QTextEdit::minimumSizeHint(); }
bool TextBoxEx::event(QEvent *e) { return QTextEdit::event(e); }
void TextBoxEx::keyPressEvent(QKeyEvent *e) { QTextEdit::keyPressEvent(e); }
void TextBoxEx::insertFromMimeData(const QMimeData *s) { QTextEdit::insertFromMimeData(s); }
bool TextBoxEx::canInsertFromMimeData(const QMimeData *s) const { return QTextEdit::canInsertFromMimeData(s); }
