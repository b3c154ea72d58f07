// SPDX-License-Identifier: Apache-2.0
#pragma once
// A row of characters, one per digit position of a card ID, with two markers
// that bracket a contiguous range of positions. The range is SelStart
// (counted from 1) and SelLength; every change of it by the user or through
// the setters raises Scroll. The strip knows nothing about cards or filters.
//
// Mouse: drag a marker with the left button; it snaps to the nearest position
// boundary on release. Keyboard: Left/Right move the start marker,
// Shift+Left/Right the end marker.
//
// Usable in Designer forms by promoting a QWidget; the control sizes itself.
#include <QColor>
#include <QString>
#include <QWidget>

class ucTextScroll : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int SelStart READ SelStart WRITE setSelStart)
    Q_PROPERTY(int SelLength READ SelLength WRITE setSelLength)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QColor SelBackColor READ SelBackColor WRITE setSelBackColor)
    Q_PROPERTY(QColor SelForeColor READ SelForeColor WRITE setSelForeColor)
public:
    enum Marker { StartMarker = 0, EndMarker = 1 };

    explicit ucTextScroll(QWidget *parent = nullptr);

    /// First selected position, from 1. Setting clamps into 1...the number of
    /// characters, pushes the end marker along when the start passes it, takes
    /// SelLength from where the end marker stands, and raises Scroll.
    int SelStart() const;
    void setSelStart(int iStart);

    /// Number of selected positions. Setting clamps to the characters from
    /// SelStart to the end (a negative value selects none) and raises Scroll.
    int SelLength() const;
    void setSelLength(int iLength);

    /// The characters of the strip. A different text selects all of it,
    /// without Scroll.
    QString Text() const;
    void setText(const QString &szText);

    QColor BackColor() const;       ///< behind the unselected characters
    void setBackColor(const QColor &c);
    QColor ForeColor() const;       ///< unselected characters
    void setForeColor(const QColor &c);
    QColor SelBackColor() const;    ///< behind the selected characters
    void setSelBackColor(const QColor &c);
    QColor SelForeColor() const;    ///< selected characters; blue by default
    void setSelForeColor(const QColor &c);

    /// Where a marker stands, in the control's coordinates.
    QRectF MarkerRect(Marker which) const;
    /// Width of one character cell.
    int CellWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Scroll();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    int CharCount() const;
    double RightEnd() const;
    void UpdateSelection();
    void Reset();
    void ClampDraggedMarker();
    void SnapDraggedMarker();
    void PaintMarker(QPainter &p, Marker which) const;

    QString m_szText;
    QColor m_cBack, m_cFore, m_cSelBack, m_cSelFore;
    int m_iCell = 8;         ///< width of "W" in the strip's font
    int m_iSelStart = 1;
    int m_iSelLength = 0;
    double m_dLeft[2] = {}; ///< left edges of the two markers
    bool m_bDragging = false;
    Marker m_eDragged = StartMarker;
    double m_dDragAnchor = 0; ///< pointer's offset within the marker at press
};
