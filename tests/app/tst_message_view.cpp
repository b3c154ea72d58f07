// SPDX-License-Identifier: Apache-2.0
// The message view: line format and colours, the reader's character echo with
// its automatic line break, the keyboard echo, clearing, the context menu and
// scrolling.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include "app/Contrast.h"
#include "app/MessageView.h"

namespace {

// Feeds text into a MessageView through its public calls and compares the resulting document,
// characters and colour runs alike, with short strings. Most cases read the view through markup()
// or plain(), which flush first, because appended text waits until a flush or the next turn of the
// event loop. An automatic line break can be pending after a line end; the table tests look at the
// view before and after calling TimerAutoEnter_Timer() by hand, so they need not wait for the real
// timer. Each test builds its own view, so no line state passes from one to the next.
char colorLetter(const QColor &color)
{
    if (color == MessageView::kBlue)
        return 'b';
    if (color == MessageView::kRed)
        return 'r';
    if (color == MessageView::kBlack)
        return 'k';
    // A colour outside the three designed ones gives a letter no expected string contains, so the
    // comparison fails instead of passing for a near match.
    return '?';
}

/// The view's text with each colour run marked: "k[12:00:00 - ]b[Write OK]",
/// lines joined by "|", every time stamp as "hh:mm:ss".
QString markup(MessageView &view)
{
    view.flush();
    QStringList lines;
    // A text ending in a line break has a last, empty block without fragments, so the joined
    // string ends in "|". The expected strings rely on that to tell a finished line from an open
    // one.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            line += QString(QLatin1Char(colorLetter(fragment.charFormat().foreground().color()))) + QLatin1Char('[')
                + fragment.text() + QLatin1Char(']');
        }
        lines << line;
    }
    // The trailing " - " is part of the pattern, so a bare time inside a message stays as it is.
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d - "));
    return lines.join(QLatin1Char('|')).replace(stamp, QStringLiteral("hh:mm:ss - "));
}

QString plain(MessageView &view)
{
    view.flush();
    return view.toPlainText();
}

void echoBytes(MessageView &view, const QByteArray &bytes)
{
    // Where char is signed, 0xE9 would widen to -23; the cast keeps the byte as 233.
    for (char c : bytes)
        view.ShowCharEx(quint8(c));
}

} // namespace

class tst_MessageView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageColours_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<char>("color");
        QTest::newRow("OK is blue") << "GetVersion OK" << 'b';
        QTest::newRow("NG is red") << "Write NG" << 'r';
        QTest::newRow("ok in lower case") << "Step 3 ok" << 'b';
        // The "!" shows that the word need not end the message to colour it.
        QTest::newRow("ng in lower case") << "Read ng!" << 'r';
        QTest::newRow("OK wins over NG") << "Write NG, retry OK" << 'b';
        QTest::newRow("OK without a blank before") << "StepOK" << 'k';
        QTest::newRow("neither") << "Begin Get Device Information..." << 'k';
    }
    void messageColours()
    {
        QFETCH(QString, message);
        QFETCH(char, color);
        MessageView view;
        view.ShowMsg(message);
        // Runs of one colour are one run in the document.
        const QString expected = color == 'k' ? QStringLiteral("k[hh:mm:ss - %1]|").arg(message)
                                              : QStringLiteral("k[hh:mm:ss - ]%1[%2]|").arg(QLatin1Char(color)).arg(message);
        // For 'b' and "GetVersion OK" the two arg() calls fill %1, then %2, giving "k[hh:mm:ss -
        // ]b[GetVersion OK]|": the stamp stays black, and the closing "|" is the line break after
        // the message.
        QCOMPARE(markup(view), expected);
    }

    // On a dark palette every colour of the view, the data names' too, is
    // replaced by one that reads at 4.5:1 or more against the background; a
    // light palette keeps the designed colours exactly (above).
    void darkPaletteStaysReadable()
    {
        MessageView view;
        QPalette dark = view.palette();
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        view.setPalette(dark);
        view.ShowMsg(QStringLiteral("GetVersion OK"));
        view.ShowMsg(QStringLiteral("Write NG"));
        // The byte 0x02 is shown by its name, which brings the colour of the data names into the
        // document beside those of the two messages.
        echoBytes(view, QByteArray("A\x02", 2));
        view.flush();
        QSet<QRgb> colours;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QColor c = it.fragment().charFormat().foreground().color();
                QVERIFY2(Contrast::Ratio(c, dark.color(QPalette::Base)) >= Contrast::kMinimumRatio,
                         qPrintable(c.name()));
                // The set keeps equal colours once, so if two of the designed colours were
                // replaced by the same one, the size checked below would drop under 3.
                colours << c.rgb();
            }
        }
        QCOMPARE(colours.size(), 3); // text, OK and data names, NG: still told apart
        // The ratio itself: black on white is 21:1, the design's red 4:1.
        QCOMPARE(qRound(Contrast::Ratio(Qt::black, Qt::white) * 100), 2100);
        // Pure red has a relative luminance of 0.2126, so the ratio is 1.05 / 0.2626 = 3.998,
        // which rounds to 400 after the multiplication.
        QCOMPARE(qRound(Contrast::Ratio(QColor(255, 0, 0), Qt::white) * 100), 400);
        // This orange stands at about 3.6:1 against (30, 30, 30), too little, so Readable has to
        // return another colour.
        const QColor orange = Contrast::Readable(QColor(191, 87, 0), dark.color(QPalette::Base), Qt::white);
        QVERIFY(Contrast::Ratio(orange, dark.color(QPalette::Base)) >= Contrast::kMinimumRatio);
        // Against white the same orange reaches about 4.6:1, which is enough, so it must come back
        // unchanged.
        QCOMPARE(Contrast::Readable(QColor(191, 87, 0), Qt::white, Qt::black), QColor(191, 87, 0));
    }

    void timeStampIsTheLocalTime()
    {
        MessageView view;
        // The clock may step to the next second during ShowMsg, so it is read on both sides and
        // the stamp may match either reading.
        const QString before = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
        view.ShowMsg(QStringLiteral("x"));
        const QString after = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
        const QString stamp = plain(view).left(8);
        QVERIFY2(stamp == before || stamp == after, qPrintable(stamp));
    }

    void messageAfterRawTextStartsItsOwnLine()
    {
        MessageView view;
        view.ShowChar(QStringLiteral("raw"), MessageView::kRed);
        view.ShowMsg(QStringLiteral("GetVersion OK"));
        view.ShowMsg(QStringLiteral("next"));
        // The first message breaks the line that the raw text left open. "next" finds its line
        // already ended, so no second break goes in between.
        QCOMPARE(markup(view), QStringLiteral("r[raw]|k[hh:mm:ss - ]b[GetVersion OK]|k[hh:mm:ss - next]|"));
    }

    void readerEchoBreaksTheLineLater()
    {
        MessageView view;
        echoBytes(view, "1234\r");
        // No closing "|" yet: the break is pending, not in the document.
        QCOMPARE(markup(view), QStringLiteral("k[1234]b[<CR>]"));
        // The real timer, once: the break comes by itself.
        QTRY_COMPARE(plain(view), QStringLiteral("1234<CR>\n"));
        // The timer has already put the break in, so this byte must not add another one.
        echoBytes(view, "5");
        QCOMPARE(plain(view), QStringLiteral("1234<CR>\n5"));
    }

    void readerEcho_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // Differs from shown by a closing "|" just in the row whose bytes end with a break
        // pending; in the others the timer must change nothing.
        QTest::addColumn<QString>("afterTimer");
        QTest::newRow("next byte starts a new line at once")
            << QByteArray("12\r3") << "k[12]b[<CR>]|k[3]" << "k[12]b[<CR>]|k[3]";
        // The LF does not take the break pending from the CR, as the "3" does in the row above, so
        // both names share a line and one break follows.
        QTest::newRow("CR LF is one line end")
            << QByteArray("12\r\n") << "k[12]b[<CR><LF>]" << "k[12]b[<CR><LF>]|";
        // The literal is split because a hex escape takes every hex digit after it: "\x02A" would
        // be the single byte 0x2A. A TAB from the reader leaves no break pending, unlike a TAB
        // typed at the keyboard.
        QTest::newRow("control codes by name")
            << QByteArray("\x02" "A\t\x1b") << "b[<STX>]k[A]b[<TAB><ESC>]" << "b[<STX>]k[A]b[<TAB><ESC>]";
        // Built by count, since a QByteArray made from a plain literal ends at its first NUL.
        QTest::newRow("NUL by name") << QByteArray(1, '\0') << "b[<NUL>]" << "b[<NUL>]";
        // fromLatin1 maps each byte to the character of the same code; a plain literal would be
        // read as UTF-8, where these bytes are not valid.
        QTest::newRow("Latin-1 byte") << QByteArray("\xe9\xff") << QString::fromLatin1("k[\xe9\xff]")
                                      << QString::fromLatin1("k[\xe9\xff]");
    }
    void readerEcho()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, afterTimer);
        MessageView view;
        echoBytes(view, bytes);
        QCOMPARE(markup(view), shown);
        view.TimerAutoEnter_Timer();
        QCOMPARE(markup(view), afterTimer);
    }

    void messagesLeaveNoBlankLines()
    {
        // A message right after an echoed line end takes the pending break.
        MessageView view;
        echoBytes(view, "12\r");
        view.ShowMsg(QStringLiteral("Step 1"));
        view.TimerAutoEnter_Timer();
        // One break after <CR> and one after the message. The message took the pending one, so the
        // timer call above must not add a third.
        QCOMPARE(plain(view).count(QLatin1Char('\n')), 2);
        QVERIFY(plain(view).startsWith(QStringLiteral("12<CR>\n")));

        // A message after the automatic break follows on the next line.
        view.ClearMsg();
        echoBytes(view, "34\r");
        view.TimerAutoEnter_Timer();
        view.ShowMsg(QStringLiteral("Step 2"));
        QVERIFY2(!plain(view).contains(QStringLiteral("\n\n")), qPrintable(plain(view)));
    }

    void keyEcho_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("afterTimer");
        QTest::newRow("Enter") << "AB\r" << "k[AB]b[<CR>]" << "k[AB]b[<CR>]|";
        // TAB leaves a break pending here, and "B" takes it at once, so the timer has nothing left
        // to add.
        QTest::newRow("a key after TAB breaks first") << "A\tB" << "k[A]b[<TAB>]|k[B]" << "k[A]b[<TAB>]|k[B]";
        QTest::newRow("line ends do not break each other")
            << "A\t\r" << "k[A]b[<TAB><CR>]" << "k[A]b[<TAB><CR>]|";
        // The second NUL comes while the TAB's break is pending: it neither shows, nor takes the
        // break, nor cancels it, so the timer still adds the "|".
        QTest::newRow("NUL shows nothing and keeps the break") << QString(QChar(0)) + "\t" + QChar(0)
                                                              << "b[<TAB>]" << "b[<TAB>]|";
        QTest::newRow("Ctrl+B by name") << "\x02x" << "b[<STX>]k[x]" << "b[<STX>]k[x]";
        QTest::newRow("beyond Latin-1") << QString(QChar(0x20AC)) << QString("k[") + QChar(0x20AC) + "]"
                                        << QString("k[") + QChar(0x20AC) + "]";
    }
    void keyEcho()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, afterTimer);
        MessageView view;
        for (QChar k : keys)
            view.EchoKey(k);
        QCOMPARE(markup(view), shown);
        view.TimerAutoEnter_Timer();
        QCOMPARE(markup(view), afterTimer);
    }

    void packets_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The code of the character that ended the packet, shown by name after the data; -1 when
        // there was none.
        QTest::addColumn<int>("endChar");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("afterTimer");
        QTest::newRow("flushed by the packet timer") << QByteArray("0A1B") << -1 << "k[0A1B]" << "k[0A1B]";
        QTest::newRow("ended by TAB") << QByteArray("0A1B") << 9 << "k[0A1B]b[<TAB>]" << "k[0A1B]b[<TAB>]|";
        QTest::newRow("ended by LF") << QByteArray("0A1B") << 10 << "k[0A1B]b[<LF>]" << "k[0A1B]b[<LF>]|";
        QTest::newRow("ended by CR") << QByteArray("0A1B") << 13 << "k[0A1B]b[<CR>]" << "k[0A1B]b[<CR>]|";
        // ETX is named like the other end characters but leaves no break pending, so the timer
        // adds nothing.
        QTest::newRow("ended by ETX") << QByteArray("0A1B") << 3 << "k[0A1B]b[<ETX>]" << "k[0A1B]b[<ETX>]";
        // The "2" takes the break pending from the CR at once; the one from the closing TAB waits
        // for the timer.
        QTest::newRow("CR inside, TAB at the end")
            << QByteArray("1\r2") << 9 << "k[1]b[<CR>]|k[2]b[<TAB>]" << "k[1]b[<CR>]|k[2]b[<TAB>]|";
    }
    void packets()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, endChar);
        QFETCH(QString, shown);
        QFETCH(QString, afterTimer);
        MessageView view;
        view.ShowPacket(data, endChar);
        QCOMPARE(markup(view), shown);
        view.TimerAutoEnter_Timer();
        QCOMPARE(markup(view), afterTimer);
    }

    void appendsReachTheViewAtTheNextTurn()
    {
        MessageView view;
        for (int i = 0; i < 100; ++i)
            view.ShowMsg(QStringLiteral("line %1").arg(i));
        // An empty document counts one character, its final paragraph separator, so 1 means that
        // none of the 100 lines has arrived.
        QCOMPARE(view.document()->characterCount(), 1);
        QCoreApplication::processEvents();
        // 100 lines, each ended by a break, plus the empty block after the last one.
        QCOMPARE(view.document()->blockCount(), 101);
        QVERIFY(view.toPlainText().endsWith(QStringLiteral(" - line 99\n")));
    }

    void clearingDropsPendingText()
    {
        MessageView view;
        view.ShowMsg(QStringLiteral("kept?"));
        view.ClearMsg();
        // Lets a flush already scheduled by ShowMsg run, which would bring the text back if
        // clearing had left it waiting.
        QCoreApplication::processEvents();
        QCOMPARE(view.toPlainText(), QString());
        // The line state survives: the pending break still comes.
        echoBytes(view, "7\r");
        view.ClearMsg();
        view.TimerAutoEnter_Timer();
        // The "7<CR>" is gone, but the break its CR left pending arrives as a lone line break in
        // the empty view.
        QCOMPARE(plain(view), QStringLiteral("\n"));
    }

    void doubleClickClears()
    {
        MessageView view;
        view.show();
        view.ShowMsg(QStringLiteral("Write OK"));
        view.flush();
        // Goes to the viewport, since that is the widget of a scroll area that receives the mouse.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton);
        QCOMPARE(plain(view), QString());
    }

    void contextMenu_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("Clear") << "Clear" << QString() << "untouched";
        QTest::newRow("Select All") << "Select All" << "12<CR>" << "untouched";
        QTest::newRow("Copy") << "Copy" << "12<CR>" << "12<CR>";
    }
    void contextMenu()
    {
        QFETCH(QString, action);
        QFETCH(QString, textAfter);
        QFETCH(QString, clipboard);
        // A known marker, set anew for each row, so that a row which must not copy can prove it.
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        MessageView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        echoBytes(view, "12\r");
        view.flush();
        // Copy acts on the selected text, so its row needs a selection before the menu opens.
        if (action == QLatin1String("Copy"))
            view.selectAll();

        QStringList offered;
        // Queued before the menu event is sent: the menu holds sendEvent in its own event loop
        // until it closes, so the choice has to be made from inside that loop. By the time
        // sendEvent returns, offered is filled and the action has run.
        QTimer::singleShot(0, &view, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator())
                    offered << a->text();
                if (a->text() == action)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view.viewport(), &event);

        QCOMPARE(offered, QStringList({"Copy", "Select All", "Clear"}));
        QCOMPARE(plain(view), textAfter);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        // selectedText() puts U+2029 where a line break is; this text is a single line, so it
        // compares directly.
        if (action == QLatin1String("Select All"))
            QCOMPARE(view.textCursor().selectedText(), textAfter);
    }

    void followsTheEndOnlyFromTheBottom()
    {
        MessageView view;
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.verticalScrollBar();
        for (int i = 0; i < 200; ++i)
            view.ShowMsg(QStringLiteral("line %1").arg(i));
        view.flush();
        // Without a range to scroll, value and maximum would both be 0 and the next check would
        // prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Away from the maximum, as when a user reads older lines: the append must leave the
        // position alone.
        bar->setValue(10);
        view.ShowMsg(QStringLiteral("while reading above"));
        view.flush();
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        const int oldMaximum = bar->maximum();
        view.ShowMsg(QStringLiteral("back at the end"));
        view.flush();
        // The maximum must have grown, or a bar that never moved would pass the last check.
        QVERIFY(bar->maximum() > oldMaximum);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void selectionSurvivesAppends()
    {
        MessageView view;
        view.ShowMsg(QStringLiteral("first"));
        view.flush();
        // The selection reaches the end of the document, just where "second" goes in. An insertion
        // there normally carries a text cursor's position along, which would widen the selection.
        view.selectAll();
        const QString selected = view.textCursor().selectedText();
        view.ShowMsg(QStringLiteral("second"));
        view.flush();
        QCOMPARE(view.textCursor().selectedText(), selected);
    }
};

QTEST_MAIN(tst_MessageView)
#include "tst_message_view.moc"
