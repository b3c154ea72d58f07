// SPDX-License-Identifier: Apache-2.0
// The data text box driven by real keys: control characters as blue names,
// names repaired as a whole, the byte limit, the clipboard and the focus keys.
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>

#include "controls/TextBoxEx.h"

namespace {

// Checks a text box that holds raw bytes but shows control characters as blue names such as <CR>.
// The tests build a box, load it with setText, act on it through key events, the clipboard or
// setSelText, and read the bytes back with Text. Two scales run side by side: Text and TextLength
// count bytes, while caret positions count displayed characters, so one CR is one byte but four
// positions. Colour is what tells a name from the same characters typed as data, which is why it
// is compared exactly.
const QColor kBlue(0, 0, 255);

/// The colour of the display character at iPos.
QColor ColourAt(const TextBoxEx &box, int iPos)
{
    // QTextCursor::charFormat describes the character before the cursor, so the cursor is put one
    // past iPos: position 1 gives the format of character 0.
    QTextCursor cursor(box.document());
    cursor.setPosition(iPos + 1);
    return cursor.charFormat().foreground().color();
}

QByteArray Sixteen()
{
    return QByteArray("0123456789ABCDEF");
}

} // namespace

class tst_TextBoxEx : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataShowsControlCharactersByName()
    {
        TextBoxEx box;
        box.setText(QByteArray("A\r\n"));
        QCOMPARE(box.toPlainText(), QStringLiteral("A<CR><LF>"));
        QVERIFY(ColourAt(box, 0) != kBlue);
        for (int i = 1; i < 9; ++i)
            QCOMPARE(ColourAt(box, i), kBlue);
        QCOMPARE(box.Text(), QByteArray("A\r\n"));
        QCOMPARE(box.TextLength(), 3);
        QCOMPARE(box.textCursor().position(), 9);
    }

    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        TextBoxEx box;
        box.setText(all);
        QCOMPARE(box.Text(), all);
    }

    void keys_data()
    {
        // The byte columns need an explicit QByteArray in each row, because QtTest stores a bare
        // string literal as a QString, which fails the column's type check.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("expectedCaret");

        QTestEventList enter;
        enter.addKeyClick(Qt::Key_Return);
        QTest::newRow("Enter is CR") << QByteArray("AB") << 1 << enter << QByteArray("A\rB") << 5;
        QTestEventList esc;
        esc.addKeyClick(Qt::Key_Escape);
        QTest::newRow("Esc is ESC") << QByteArray() << 0 << esc << QByteArray("\x1b") << 5;
        QTestEventList ctrlB;
        ctrlB.addKeyClick(Qt::Key_B, Qt::ControlModifier);
        QTest::newRow("Ctrl+B is STX") << QByteArray() << 0 << ctrlB << QByteArray("\x02") << 5;
        QTestEventList ctrlA;
        ctrlA.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // \x01 escape. The caret goes from 1 over the five characters of <SOH> to 6.
        QTest::newRow("Ctrl+A is SOH at the caret") << QByteArray("AB") << 1 << ctrlA << QByteArray("A\x01" "B") << 6;
        QTestEventList ctrlH;
        ctrlH.addKeyClick(Qt::Key_H, Qt::ControlModifier);
        QTest::newRow("Ctrl+H is BS, Backspace is not") << QByteArray("A") << 1 << ctrlH << QByteArray("A\x08") << 5;
        QTestEventList ctrlBracket;
        ctrlBracket.addKeyClick(Qt::Key_BracketRight, Qt::ControlModifier);
        QTest::newRow("Ctrl+] is GS") << QByteArray() << 0 << ctrlBracket << QByteArray("\x1d") << 4;
        QTestEventList tab;
        tab.addKeyClick(Qt::Key_Tab);
        QTest::newRow("Tab is TAB") << QByteArray("A") << 1 << tab << QByteArray("A\t") << 6;
        QTestEventList backspace;
        backspace.addKeyClick(Qt::Key_Backspace);
        // The caret at 5 stands just after the > of <CR>. Taking one character out of a name drops
        // the other three too, so one key removes one byte and the caret lands at 1.
        QTest::newRow("Backspace removes a whole name") << QByteArray("A\rB") << 5 << backspace << QByteArray("AB") << 1;
        QTest::newRow("Backspace removes a character") << QByteArray("A\rB") << 6 << backspace << QByteArray("A\r") << 5;
        QTestEventList del;
        del.addKeyClick(Qt::Key_Delete);
        QTest::newRow("Delete removes a whole name") << QByteArray("A\rB") << 1 << del << QByteArray("AB") << 1;
        QTestEventList literal;
        literal.addKeyClicks("<CR>");
        QTest::newRow("typed <CR> stays four characters") << QByteArray() << 0 << literal << QByteArray("<CR>") << 4;
        QTestEventList typeInName;
        typeInName.addKeyClick(Qt::Key_X);
        // Position 2 lies between < and C. The x breaks the name, whose four characters all go,
        // leaving x alone with the caret after it.
        QTest::newRow("a letter typed inside a name splits it off") << QByteArray("\r") << 2 << typeInName
                                                                   << QByteArray("x") << 1;
    }
    void keys()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, caret);
        QFETCH(QTestEventList, keys);
        QFETCH(QByteArray, expected);
        QFETCH(int, expectedCaret);
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(data);
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(caret);
        box.setTextCursor(cursor);
        keys.simulate(&box);
        QCOMPARE(box.Text(), expected);
        QCOMPARE(box.textCursor().position(), expectedCaret);
        QCOMPARE(box.document()->blockCount(), 1);
    }

    void fullFieldRejectsKeys_data()
    {
        QTest::addColumn<QTestEventList>("keys");
        QTestEventList letter;
        letter.addKeyClick(Qt::Key_X);
        QTest::newRow("letter") << letter;
        QTestEventList enter;
        enter.addKeyClick(Qt::Key_Return);
        QTest::newRow("Enter") << enter;
        QTestEventList ctrlA;
        ctrlA.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        QTest::newRow("Ctrl+A") << ctrlA;
        QTestEventList tab;
        tab.addKeyClick(Qt::Key_Tab);
        QTest::newRow("Tab") << tab;
    }
    void fullFieldRejectsKeys()
    {
        QFETCH(QTestEventList, keys);
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(Sixteen());
        keys.simulate(&box);
        QCOMPARE(box.Text(), Sixteen());

        // With a selection one more key fits: it replaces the selection.
        QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
        // setText left the caret at the end, so Shift+Left selected the final F. That frees one
        // byte for any of the four keys, even for Enter and Tab, whose names are several
        // characters long on screen.
        keys.simulate(&box);
        QCOMPARE(box.TextLength(), 16);
        QVERIFY(box.Text() != Sixteen());
        QCOMPARE(box.Text().left(15), Sixteen().left(15));
    }

    void backspaceStillWorksInAFullField()
    {
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(Sixteen());
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.Text(), Sixteen().left(15));
    }

    void typedCharacterAboveLatin1IsRefused()
    {
        TextBoxEx box;
        box.setText(QByteArray("ab"));
        // An event with its own text can carry characters that the key codes do not cover. 0x20AC
        // is above 0xFF and fits no byte, so it is refused; 0xFC fits one and is stored as that
        // byte.
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(QChar(0x20AC)), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(QChar(0xFC)), Qt::NoModifier);
        QCOMPARE(box.Text(), QByteArray("ab\xFC"));
    }

    void textAndMaxLengthCut()
    {
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(QByteArray("abcdefghijklmnopqrst"));
        QCOMPARE(box.Text(), QByteArray("abcdefghijklmnop"));
        // Lowering the limit cuts the text already in the box at once, without another setText; a
        // limit of 0 lifts it, so all 20 letters stay below.
        box.setMaxLength(4);
        QCOMPARE(box.Text(), QByteArray("abcd"));
        box.setMaxLength(0);
        box.setText(QByteArray("abcdefghijklmnopqrst"));
        QCOMPARE(box.TextLength(), 20);
    }

    void selText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("selectLast");
        QTest::addColumn<QByteArray>("inserted");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("name at the caret") << QByteArray("AB") << false << QByteArray("\x03") << QByteArray("AB\x03");
        QTest::newRow("full field takes nothing") << Sixteen() << false << QByteArray("x") << Sixteen();
        QTest::newRow("full field, one replaces the selection")
            << Sixteen() << true << QByteArray("\r") << QByteArray(Sixteen().left(15) + "\r");
        QTest::newRow("empty into empty") << QByteArray() << false << QByteArray() << QByteArray();
    }
    void selText()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, selectLast);
        QFETCH(QByteArray, inserted);
        QFETCH(QByteArray, expected);
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(data);
        if (selectLast)
            QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
        box.setSelText(inserted);
        QCOMPARE(box.Text(), expected);
    }

    void lowerCaseBlueNameReadsBack()
    {
        TextBoxEx box;
        QTextCharFormat blue;
        blue.setForeground(kBlue);
        // Writing through the cursor bypasses the key handling and puts a blue name straight into
        // the document. Text goes by colour and ignores case, so <cr> is read as one CR.
        box.textCursor().insertText(QStringLiteral("<cr>"), blue);
        QCOMPARE(box.Text(), QByteArray("\r"));
    }

    void paste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("control characters become names") << "A\r\nB" << QByteArray("xA\r\nBy");
        // The x and y already take two of the 16 bytes, so 14 letters fit, a to n, and y still
        // follows them.
        QTest::newRow("cut at the limit") << "abcdefghijklmnopqrst" << QByteArray("xabcdefghijklmn");
        QTest::newRow("refused whole") << QString(QStringLiteral("ab") + QChar(0x4E2D)) << QByteArray("xy");
    }
    void paste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, expected);
        TextBoxEx box;
        box.setMaxLength(16);
        box.setText(QByteArray("xy"));
        QTest::keyClick(&box, Qt::Key_Left);
        QGuiApplication::clipboard()->setText(clipboard);
        // Shift+Insert does the paste, since Ctrl with a letter types a control character in this
        // box.
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(box.Text().left(expected.size()), expected);
        // The limit row leaves its final y out of the expected bytes, so one is added there: 15 +
        // 1 = 16. In the other rows the expected bytes end in y and are the whole text.
        QCOMPARE(box.TextLength(), expected.size() + (expected.endsWith('y') ? 0 : 1));
    }

    void copyCarriesTheData()
    {
        TextBoxEx box;
        box.setText(QByteArray("A\rB"));
        QTest::keyClick(&box, Qt::Key_Home);
        QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A\rB"));
    }

    void changeIsRaisedOnEveryChange()
    {
        TextBoxEx box;
        QByteArrayList seen; // the data as each Change finds it
        connect(&box, &TextBoxEx::Change, &box, [&] { seen.append(box.Text()); });
        box.setText(QByteArray("A\r"));
        // One setText may raise Change more than once, so just the last state counts. value gives
        // an empty array on an empty list, which makes the comparison fail where last would
        // assert.
        QCOMPARE(seen.value(seen.size() - 1), QByteArray("A\r"));
        seen.clear();
        QTest::keyClick(&box, Qt::Key_Z);
        QCOMPARE(seen, QByteArrayList{QByteArray("A\rz")});
        seen.clear();
        QTest::keyClick(&box, Qt::Key_Left);
        QTest::keyClick(&box, Qt::Key_Backspace); // removes ">", the repair the rest
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), QByteArray("Az"));
        seen.clear();
        box.setMaxLength(1);
        QCOMPARE(seen.value(seen.size() - 1), QByteArray("A"));
    }

    void focusKeysAndShortcuts()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *box = new TextBoxEx;
        auto *after = new QLineEdit;
        layout->addWidget(box);
        layout->addWidget(after);
        // A reader in keyboard mode types Ctrl+letters: no shortcut may take them.
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        window.addAction(action);
        QSignalSpy triggered(action, &QAction::triggered);
        window.show();
        // Shortcuts and keyboard focus need the active window, so the keys must wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();

        // Ctrl+B has to reach the box although the window's action claims it; the count of 0 below
        // proves that the shortcut stayed quiet.
        QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(box->Text(), QByteArray("\x02\t"));
        QCOMPARE(triggered.count(), 0);
        QCOMPARE(QApplication::focusWidget(), box);

        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), box);
        // With two widgets in the focus chain, going back from the first wraps round to the
        // second.
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), after);
    }
};

// Supplies main with a QApplication, which must exist before a widget is built.
QTEST_MAIN(tst_TextBoxEx)
#include "tst_textboxex.moc"
