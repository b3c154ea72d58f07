#include "controls/ucTextScroll.h"

ucTextScroll::ucTextScroll(QWidget *parent) : QWidget(parent) {}
int ucTextScroll::SelStart() const { return m_iSelStart; }
void ucTextScroll::setSelStart(int) {}
int ucTextScroll::SelLength() const { return m_iSelLength; }
void ucTextScroll::setSelLength(int) {}
QString ucTextScroll::Text() const { return m_szText; }
void ucTextScroll::setText(const QString &s) { m_szText = s; }
QColor ucTextScroll::BackColor() const { return m_cBack; }
void ucTextScroll::setBackColor(const QColor &c) { m_cBack = c; }
QColor ucTextScroll::ForeColor() const { return m_cFore; }
void ucTextScroll::setForeColor(const QColor &c) { m_cFore = c; }
QColor ucTextScroll::SelBackColor() const { return m_cSelBack; }
void ucTextScroll::setSelBackColor(const QColor &c) { m_cSelBack = c; }
QColor ucTextScroll::SelForeColor() const { return m_cSelFore; }
void ucTextScroll::setSelForeColor(const QColor &c) { m_cSelFore = c; }
QRectF ucTextScroll::MarkerRect(Marker) const { return {}; }
int ucTextScroll::CellWidth() const { return m_iCell; }
QSize ucTextScroll::sizeHint() const { return {}; }
QSize ucTextScroll::minimumSizeHint() const { return {}; }
void ucTextScroll::paintEvent(QPaintEvent *) {}
void ucTextScroll::mousePressEvent(QMouseEvent *) {}
void ucTextScroll::mouseMoveEvent(QMouseEvent *) {}
void ucTextScroll::mouseReleaseEvent(QMouseEvent *) {}
void ucTextScroll::keyPressEvent(QKeyEvent *) {}
void ucTextScroll::changeEvent(QEvent *) {}
