// SPDX-License-Identifier: Apache-2.0
// The range strip: setters with their clamps, drags with snapping, the
// keyboard, and Scroll on every change of the range.
#include <QSignalSpy>
#include <QtTest>

#include "controls/ucTextScroll.h"

namespace {

/// Where the strip's Scroll found the range each time it was raised.
struct ScrollLog {
    QVector<QPair<int, int>> seen;
    // The connected lambda keeps this log's address and the strip's, so a log has to stay where it
    // was built while the strip can still raise Scroll.
    explicit ScrollLog(ucTextScroll &strip)
    {
        QObject::connect(&strip, &ucTextScroll::Scroll, &strip,
                         [this, &strip] { seen.append({strip.SelStart(), strip.SelLength()}); });
    }
};

QPoint CentreOf(const ucTextScroll &strip, ucTextScroll::Marker which)
{
    return strip.MarkerRect(which).center().toPoint();
}

} // namespace

// Covers a strip that shows a text and two markers that bound a range in it. Start counts from 1
// and the last selected position is start + length - 1, so moving the start with the end held
// still trades one for the other: 1 and 16 become 3 and 14. A fresh strip selects all 16
// characters, which is the state many of the tests start from. Setters, drags and arrow keys
// report through Scroll, which the tests log or count.
class tst_TextScroll : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults()
    {
        ucTextScroll strip;
        QCOMPARE(strip.Text(), QStringLiteral("0123456789ABCDEF"));
        QCOMPARE(strip.SelStart(), 1);
        QCOMPARE(strip.SelLength(), 16);
        QCOMPARE(strip.SelForeColor(), QColor(0, 0, 255));
        QCOMPARE(strip.ForeColor(), strip.palette().color(QPalette::ButtonText));
        QCOMPARE(strip.BackColor(), strip.palette().color(QPalette::Button));
        QCOMPARE(strip.MarkerRect(ucTextScroll::StartMarker).size(), QSizeF(9, 11));
        QCOMPARE(strip.size(), strip.sizeHint());
    }

    void selStart_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // Values outside 1 to 16 are clamped. Even when the range ends up as it was, as for 0 and
        // -5, one Scroll is expected.
        QTest::newRow("0") << 0 << 1 << 16;
        QTest::newRow("negative") << -5 << 1 << 16;
        QTest::newRow("3 keeps the end") << 3 << 3 << 14;
        QTest::newRow("last") << 16 << 16 << 1;
        QTest::newRow("beyond the last") << 99 << 16 << 1;
    }
    void selStart()
    {
        QFETCH(int, value);
        QFETCH(int, start);
        QFETCH(int, length);
        ucTextScroll strip;
        ScrollLog log(strip);
        strip.setSelStart(value);
        QCOMPARE(log.seen, (QVector<QPair<int, int>>{{start, length}}));
    }

    void selStartPushesTheEndMarker()
    {
        ucTextScroll strip;
        strip.setSelStart(3);
        strip.setSelLength(2);
        ScrollLog log(strip);
        // Positions 3 and 4 are selected, so 10 lies beyond the end. The end marker is carried
        // along and nothing stays selected, where plain arithmetic would give a negative length.
        strip.setSelStart(10);
        QCOMPARE(log.seen, (QVector<QPair<int, int>>{{10, 0}}));
        // QRectF::right is left plus width, without the off-by-one of QRect, so markers that touch
        // compare equal.
        QCOMPARE(strip.MarkerRect(ucTextScroll::EndMarker).left(),
                 strip.MarkerRect(ucTextScroll::StartMarker).right());
    }

    void selLength_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("length");
        QTest::newRow("within") << 5 << 4 << 4;
        QTest::newRow("beyond the end") << 5 << 99 << 12;
        QTest::newRow("zero") << 5 << 0 << 0;
        QTest::newRow("negative") << 5 << -3 << 0;
        QTest::newRow("last position") << 16 << 5 << 1;
    }
    void selLength()
    {
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(int, length);
        ucTextScroll strip;
        strip.setSelStart(start);
        ScrollLog log(strip);
        strip.setSelLength(value);
        QCOMPARE(log.seen, (QVector<QPair<int, int>>{{start, length}}));
        const QRectF rcStart = strip.MarkerRect(ucTextScroll::StartMarker);
        QCOMPARE(strip.MarkerRect(ucTextScroll::EndMarker).left(), rcStart.right() + length * strip.CellWidth());
    }

    void newTextSelectsAllWithoutScroll()
    {
        ucTextScroll strip;
        strip.setSelStart(4);
        strip.setSelLength(3);
        QSignalSpy scroll(&strip, &ucTextScroll::Scroll);
        strip.setText(QStringLiteral("0123456789"));
        QCOMPARE(strip.SelStart(), 1);
        QCOMPARE(strip.SelLength(), 10);
        QCOMPARE(strip.size(), strip.sizeHint());
        strip.setSelLength(2);
        strip.setText(QStringLiteral("0123456789")); // the same text keeps the range
        QCOMPARE(strip.SelLength(), 2);
        // The one signal comes from setSelLength(2). The spy was made after the first two setters,
        // and neither setText raises Scroll.
        QCOMPARE(scroll.count(), 1);
    }

    void drag_data()
    {
        // Where the dragged marker's left edge is taken, in cells from the
        // strip's left end; the range after the last move and after the release.
        QTest::addColumn<int>("marker");
        QTest::addColumn<QVector<double>>("cells");
        QTest::addColumn<int>("movedStart");
        QTest::addColumn<int>("movedLength");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        using V = QVector<double>;
        QTest::newRow("start right by 3") << 0 << V{1, 3} << 4 << 13 << 4 << 13;
        // The start marker stops against the end marker. The start is then 17, one past the last
        // character, with length 0.
        QTest::newRow("start past the end marker") << 0 << V{5, 100} << 17 << 0 << 17 << 0;
        QTest::newRow("start left of the left end") << 0 << V{-4} << 1 << 16 << 1 << 16;
        // The left edge at 2.5 cells gives start 3.5, which rounds to 4 while moving. The release
        // rounds the edge itself, to 2 cells, hence start 3 and length 14. Halves go to the even
        // number: in the next row 4.5 also gives 4, and 3.5 snaps to 4 cells, start 5.
        QTest::newRow("start released at 2.5 snaps to 2") << 0 << V{2.5} << 4 << 13 << 3 << 14;
        QTest::newRow("start released at 3.5 snaps to 4") << 0 << V{3.5} << 4 << 13 << 5 << 12;
        // The end marker starts at 17.125: one marker (9/8 cell) right of 16.
        QTest::newRow("end left by 6") << 1 << V{11.125} << 1 << 10 << 1 << 10;
        QTest::newRow("end past the right end") << 1 << V{10, 40} << 1 << 16 << 1 << 16;
        QTest::newRow("end past the start marker") << 1 << V{-100} << 1 << 0 << 1 << 0;
        // While moving, the values fit the left edge less one cell: 9.5 here and 10.5 in the next
        // row both round to 10. The release snaps the edge to 10 and 12 cells, which leaves 9 and
        // 11.
        QTest::newRow("end released at 10.5 snaps to 10") << 1 << V{10.5} << 1 << 10 << 1 << 9;
        QTest::newRow("end released at 11.5 snaps to 12") << 1 << V{11.5} << 1 << 10 << 1 << 11;
    }
    void drag()
    {
        QFETCH(int, marker);
        QFETCH(QVector<double>, cells);
        QFETCH(int, movedStart);
        QFETCH(int, movedLength);
        QFETCH(int, start);
        QFETCH(int, length);
        ucTextScroll strip;
        const int c = strip.CellWidth();
        // Positions such as 11.125 cells fall on a whole pixel only if an eighth of a cell does.
        if (c % 8 != 0)
            QSKIP("the eighth-cell positions of this table need a cell width that divides by 8");
        const auto which = ucTextScroll::Marker(marker);
        const QPoint from = CentreOf(strip, which);
        const double dLeftEnd = strip.MarkerRect(ucTextScroll::StartMarker).left();
        const double dInitial = strip.MarkerRect(which).left();
        // Turns a wanted left edge into a pointer position by moving the pointer from the marker's
        // centre as far as the edge has to go. With cells of 8 pixels the end marker starts at
        // 137, so 11.125 cells, 89, means 48 pixels to the left.
        const auto at = [&](double dCells) { return from + QPoint(int(dLeftEnd + dCells * c - dInitial), 0); };
        ScrollLog log(strip);
        QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, from);
        for (double dCells : cells)
            QTest::mouseMove(&strip, at(dCells));
        // Each move raises one Scroll, even one that is stopped at a limit; the release adds one
        // more with the snapped range.
        QCOMPARE(log.seen.size(), cells.size());
        QCOMPARE(log.seen.last(), qMakePair(movedStart, movedLength));
        QTest::mouseRelease(&strip, Qt::LeftButton, Qt::NoModifier, at(cells.last()));
        QCOMPARE(log.seen.size(), cells.size() + 1);
        QCOMPARE(log.seen.last(), qMakePair(start, length));

        // After the release the pointer no longer drags.
        QTest::mouseMove(&strip, at(cells.last()) + QPoint(2 * c, 0));
        QCOMPARE(log.seen.size(), cells.size() + 1);
    }

    void otherButtonsStartNoDrag_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void otherButtonsStartNoDrag()
    {
        QFETCH(int, button);
        ucTextScroll strip;
        const QPoint from = CentreOf(strip, ucTextScroll::StartMarker);
        QSignalSpy scroll(&strip, &ucTextScroll::Scroll);
        QTest::mousePress(&strip, Qt::MouseButton(button), Qt::NoModifier, from);
        QTest::mouseMove(&strip, from + QPoint(3 * strip.CellWidth(), 0));
        QTest::mouseRelease(&strip, Qt::MouseButton(button), Qt::NoModifier, from + QPoint(3 * strip.CellWidth(), 0));
        QCOMPARE(scroll.count(), 0);
        QCOMPARE(strip.SelStart(), 1);
        QCOMPARE(strip.SelLength(), 16);
    }

    void pressBesideTheMarkersStartsNoDrag()
    {
        ucTextScroll strip;
        const QPoint inText(int(strip.MarkerRect(ucTextScroll::StartMarker).right()) + 3 * strip.CellWidth(), 5);
        QSignalSpy scroll(&strip, &ucTextScroll::Scroll);
        QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, inText);
        QTest::mouseMove(&strip, inText + QPoint(10, 0));
        QTest::mouseRelease(&strip, Qt::LeftButton, Qt::NoModifier, inText + QPoint(10, 0));
        QCOMPARE(scroll.count(), 0);
    }

    void emptyTextSelectsNothing()
    {
        ucTextScroll strip;
        strip.setText(QString());
        // With no characters the range stays at start 1 and length 0, whatever the setters or the
        // arrow key ask for.
        strip.setSelStart(5);
        strip.setSelLength(3);
        QTest::keyClick(&strip, Qt::Key_Right);
        QCOMPARE(strip.SelStart(), 1);
        QCOMPARE(strip.SelLength(), 0);
        strip.grab(); // paints without a character to draw
    }

    void keyboardMovesTheMarkers()
    {
        ucTextScroll strip;
        ScrollLog log(strip);
        QTest::keyClick(&strip, Qt::Key_Right);
        QTest::keyClick(&strip, Qt::Key_Right);
        QTest::keyClick(&strip, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&strip, Qt::Key_Left);
        QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
        // A plain arrow moves the start and holds the end; with Shift the end moves. After {3, 13}
        // the end is 15, so Left gives 15 - 2 + 1 = 14.
        QCOMPARE(log.seen, (QVector<QPair<int, int>>{{2, 15}, {3, 14}, {3, 13}, {2, 14}, {2, 15}}));
        strip.setSelLength(0);
        // setSelLength raised a Scroll of its own, which must not count below.
        log.seen.clear();
        QTest::keyClick(&strip, Qt::Key_Left, Qt::ShiftModifier); // stays at none
        QCOMPARE(log.seen, (QVector<QPair<int, int>>{{2, 0}}));
    }
};

QTEST_MAIN(tst_TextScroll)
#include "tst_textscroll.moc"
