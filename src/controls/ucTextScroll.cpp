// SPDX-License-Identifier: Apache-2.0
#include "controls/ucTextScroll.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace {

// Geometry in device-independent pixels; Qt scales them, and the vector-drawn
// markers, by the screen's device pixel ratio.
constexpr double kMargin = 1;      ///< left end m: where the start marker stops
constexpr double kMarkerW = 9;
constexpr double kMarkerH = 11;
constexpr double kBarW = 2;        ///< the bar of a marker, on its inner edge
constexpr double kPadding = 2;     ///< added to the height, and around the width

/// Halves go to the even neighbour, as the strip's positions always have.
int RoundEven(double d)
{
    return static_cast<int>(std::nearbyint(d));
}

QFont StripFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setPointSizeF(9.75);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

ucTextScroll::ucTextScroll(QWidget *parent)
    : QWidget(parent),
      m_szText(QStringLiteral("0123456789ABCDEF")),
      m_cBack(palette().color(QPalette::Button)),
      m_cFore(palette().color(QPalette::ButtonText)),
      m_cSelBack(palette().color(QPalette::Button)),
      m_cSelFore(QColor(0, 0, 255))
{
    setFocusPolicy(Qt::StrongFocus);
    setFont(StripFont());
    m_iCell = std::max(1, RoundEven(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('W'))));
    Reset();
}

int ucTextScroll::SelStart() const
{
    return m_iSelStart;
}

void ucTextScroll::setSelStart(int iStart)
{
    m_iSelStart = std::max(1, std::min(iStart, CharCount()));
    double &dStart = m_dLeft[StartMarker];
    double &dEnd = m_dLeft[EndMarker];
    dStart = kMargin + (m_iSelStart - 1) * m_iCell;
    if (dStart + kMarkerW > dEnd)
        dEnd = dStart + kMarkerW;
    UpdateSelection();
}

int ucTextScroll::SelLength() const
{
    return m_iSelLength;
}

void ucTextScroll::setSelLength(int iLength)
{
    const int iLeft = CharCount() - m_iSelStart + 1;
    m_iSelLength = std::max(0, std::min(iLength, iLeft));
    m_dLeft[EndMarker] = std::min(m_dLeft[StartMarker] + kMarkerW + m_iSelLength * m_iCell, RightEnd());
    update();
    emit Scroll();
}

QString ucTextScroll::Text() const
{
    return m_szText;
}

void ucTextScroll::setText(const QString &szText)
{
    if (szText == m_szText)
        return;
    m_szText = szText;
    Reset();
}

QColor ucTextScroll::BackColor() const
{
    return m_cBack;
}

void ucTextScroll::setBackColor(const QColor &c)
{
    m_cBack = c;
    update();
}

QColor ucTextScroll::ForeColor() const
{
    return m_cFore;
}

void ucTextScroll::setForeColor(const QColor &c)
{
    m_cFore = c;
    update();
}

QColor ucTextScroll::SelBackColor() const
{
    return m_cSelBack;
}

void ucTextScroll::setSelBackColor(const QColor &c)
{
    m_cSelBack = c;
    update();
}

QColor ucTextScroll::SelForeColor() const
{
    return m_cSelFore;
}

void ucTextScroll::setSelForeColor(const QColor &c)
{
    m_cSelFore = c;
    update();
}

QRectF ucTextScroll::MarkerRect(Marker which) const
{
    const double dTextH = QFontMetricsF(font()).height();
    const double dTop = kPadding / 2 + std::max(0.0, (dTextH - kMarkerH) / 2);
    return QRectF(m_dLeft[which], dTop, kMarkerW, kMarkerH);
}

int ucTextScroll::CellWidth() const
{
    return m_iCell;
}

QSize ucTextScroll::sizeHint() const
{
    const double dTextH = QFontMetricsF(font()).height();
    const double dWidth = 2 * kMargin + 2 * kMarkerW + CharCount() * m_iCell;
    return QSize(int(std::ceil(dWidth)), int(std::ceil(std::max(kMarkerH, dTextH) + kPadding)));
}

QSize ucTextScroll::minimumSizeHint() const
{
    return sizeHint();
}

int ucTextScroll::CharCount() const
{
    return int(m_szText.length());
}

double ucTextScroll::RightEnd() const
{
    return kMargin + kMarkerW + CharCount() * m_iCell;
}

void ucTextScroll::UpdateSelection()
{
    // The start marker's right edge stands on the boundary before the first
    // selected character, the end marker's left edge on the one after the
    // last; a marker is about one cell wide, which the rounding absorbs.
    m_iSelStart = RoundEven((m_dLeft[StartMarker] - kMargin) / m_iCell + 1);
    const int iEnd = RoundEven((m_dLeft[EndMarker] - kMargin) / m_iCell + 1);
    m_iSelLength = std::max(0, iEnd - m_iSelStart - 1);
    update();
    emit Scroll();
}

void ucTextScroll::Reset()
{
    m_bDragging = false;
    m_dLeft[StartMarker] = kMargin;
    m_dLeft[EndMarker] = RightEnd();
    m_iSelStart = 1;
    m_iSelLength = CharCount();
    setFixedSize(sizeHint());
    update();
}

void ucTextScroll::ClampDraggedMarker()
{
    double &dStart = m_dLeft[StartMarker];
    double &dEnd = m_dLeft[EndMarker];
    if (m_eDragged == StartMarker) {
        if (dStart < kMargin)
            dStart = kMargin;
        else if (dStart + kMarkerW > dEnd)
            dStart = dEnd - kMarkerW;
    } else {
        if (dEnd < dStart + kMarkerW)
            dEnd = dStart + kMarkerW;
        else if (dEnd > RightEnd())
            dEnd = RightEnd();
    }
}

void ucTextScroll::SnapDraggedMarker()
{
    double &dLeft = m_dLeft[m_eDragged];
    const int k = RoundEven((dLeft - kMargin) / m_iCell);
    if (m_eDragged == StartMarker)
        dLeft = kMargin + k * m_iCell;
    else if (k > CharCount())
        dLeft = RightEnd();
    else
        dLeft = kMargin + kMarkerW + (k - 1) * m_iCell;
}

void ucTextScroll::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || e->buttons() != Qt::LeftButton)
        return;
    // A marker is small: any height of the strip within its columns hits it.
    const double x = e->position().x();
    for (Marker which : {EndMarker, StartMarker}) {
        if (x >= m_dLeft[which] && x < m_dLeft[which] + kMarkerW) {
            m_bDragging = true;
            m_eDragged = which;
            m_dDragAnchor = x - m_dLeft[which];
            return;
        }
    }
}

void ucTextScroll::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_bDragging)
        return;
    m_dLeft[m_eDragged] = e->position().x() - m_dDragAnchor;
    ClampDraggedMarker();
    UpdateSelection();
}

void ucTextScroll::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_bDragging)
        return;
    m_bDragging = false;
    SnapDraggedMarker();
    UpdateSelection();
}

void ucTextScroll::keyPressEvent(QKeyEvent *e)
{
    const int iStep = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (iStep == 0 || (mods != Qt::NoModifier && mods != Qt::ShiftModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (mods == Qt::ShiftModifier)
        setSelLength(m_iSelLength + iStep);
    else
        setSelStart(m_iSelStart + iStep);
}

void ucTextScroll::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::FontChange)
        return;
    // A new cell width moves the markers onto the same boundaries as before.
    m_iCell = std::max(1, RoundEven(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('W'))));
    m_dLeft[StartMarker] = kMargin + (m_iSelStart - 1) * m_iCell;
    m_dLeft[EndMarker] = std::min(m_dLeft[StartMarker] + kMarkerW + m_iSelLength * m_iCell, RightEnd());
    setFixedSize(sizeHint());
    update();
}

void ucTextScroll::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetricsF fm(font());
    const double dTextH = fm.height();
    const double dTextTop = kPadding / 2 + std::max(0.0, (kMarkerH - dTextH) / 2);
    const double dTextLeft = kMargin + kMarkerW;

    // The markers take places of their own between the characters: those
    // before the selection stand left of the start marker, those after it
    // right of the end marker, so that no marker hides a character.
    const int iSelFirst = m_iSelStart - 1;
    const int iSelEnd = iSelFirst + m_iSelLength;
    const auto cellLeft = [&](int i) {
        const double dShift = i < iSelFirst ? -kMarkerW : i >= iSelEnd ? kMarkerW : 0.0;
        return dTextLeft + i * m_iCell + dShift;
    };
    const QRectF rcText(kMargin, dTextTop, CharCount() * m_iCell + 2 * kMarkerW, dTextH);
    p.fillRect(rcText, m_cBack);
    for (int i = 0; i < CharCount(); ++i) {
        const QRectF rcCell(cellLeft(i), dTextTop, m_iCell, dTextH);
        const bool bSelected = i >= iSelFirst && i < iSelEnd;
        if (bSelected)
            p.fillRect(rcCell, m_cSelBack);
        p.setPen(bSelected ? m_cSelFore : m_cFore);
        p.drawText(rcCell, Qt::AlignCenter, m_szText.at(i));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rcText.toAlignedRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
    p.setRenderHint(QPainter::Antialiasing);
    PaintMarker(p, StartMarker);
    PaintMarker(p, EndMarker);
}

void ucTextScroll::PaintMarker(QPainter &p, Marker which) const
{
    // A triangle pointing at a bar; the bar stands on the selection's edge.
    const QRectF rc = MarkerRect(which);
    const bool bStart = which == StartMarker;
    const double dBase = bStart ? rc.left() : rc.right();
    const double dBar = bStart ? rc.right() - kBarW : rc.left();
    const double dTip = bStart ? dBar : dBar + kBarW;
    QPainterPath triangle;
    triangle.moveTo(dBase, rc.top());
    triangle.lineTo(dBase, rc.bottom());
    triangle.lineTo(dTip, rc.center().y());
    triangle.closeSubpath();
    // Black on a light window as designed; the text colour on a dark one.
    const QColor cMarker = palette().color(QPalette::WindowText);
    p.fillPath(triangle, cMarker);
    p.fillRect(QRectF(dBar, rc.top(), kBarW, rc.height()), cMarker);
}
