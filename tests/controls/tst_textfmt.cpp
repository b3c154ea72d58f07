// SPDX-License-Identifier: Apache-2.0
// The formatter on a real line edit: keys filtered before the box sees them,
// text from elsewhere repaired when the box reports the change.
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "controls/clsTextFMT.h"

// Checks a formatter that is attached to a plain QLineEdit and keeps its text to a kind (decimal,
// hexadecimal or Latin-1 text) and a length limit. Control takes two paths: key presses are judged
// before the box handles them, while setText and paste reach the box first and are repaired when
// it reports the change. A limit of 0 refuses typed characters but leaves existing text alone. The
// tests bind the box, set the type and then the limit, change the box, and compare its text.
class tst_TextFMT : public QObject
{
    Q_OBJECT
private:
    // A line edit with its formatter already attached. The box is declared first and so destroyed
    // last, which keeps the formatter's pointer to it valid for the formatter's whole life. The
    // starting text goes in before the formatter is bound; setByteLen may then still cut it.
    struct Bound {
        QLineEdit box;
        clsTextFMT fmt;
        Bound(qint32 iType, qint32 iLen, const QString &szText = QString())
        {
            box.setText(szText);
            fmt.setFMTTextBox(&box);
            fmt.setFMTType(iType);
            fmt.setByteLen(iLen);
        }
    };

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("byteLen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QString>("expected");

        QTestEventList a1G;
        a1G.addKeyClicks("a1G");
        QTest::newRow("hex: lower case raised, G rejected") << 1 << 8 << "" << 0 << 0 << a1G << "A1";
        QTestEventList nine;
        nine.addKeyClick(Qt::Key_9);
        QTest::newRow("hex: ninth digit rejected") << 1 << 8 << "12345678" << 8 << 0 << nine << "12345678";
        // Characters 1 to 6, 234567, are selected. The length is judged as it would be after the
        // replacement, so the 9 goes in although the box is full: 1, 9, 8.
        QTest::newRow("hex: digit replaces a selection") << 1 << 8 << "12345678" << 1 << 6 << nine << "198";
        QTest::newRow("hex: no card type, no digit") << 1 << 0 << "" << 0 << 0 << nine << "";
        QTestEventList backspace;
        backspace.addKeyClick(Qt::Key_Backspace);
        QTest::newRow("hex: Backspace in a full box") << 1 << 8 << "12345678" << 8 << 0 << backspace << "1234567";
        QTest::newRow("hex: Backspace with no limit") << 1 << 0 << "AB" << 2 << 0 << backspace << "A";
        QTestEventList decimal;
        decimal.addKeyClicks("1a2F3");
        QTest::newRow("decimal: letters rejected") << 0 << 8 << "" << 0 << 0 << decimal << "123";
        QTestEventList seventeen;
        seventeen.addKeyClicks("abcdefghijklmnopq");
        // Letters a to p make 16 bytes and q would be the 17th.
        QTest::newRow("text: 16th byte in, 17th out") << 2 << 16 << "" << 0 << 0 << seventeen << "abcdefghijklmnop";
        QTest::newRow("text: no limit, no key") << 2 << 0 << "" << 0 << 0 << seventeen << "";
        QTestEventList selectAll;
        selectAll.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        selectAll.addKeyClick(Qt::Key_Z);
        // Z is no hex digit. It is dropped before the box acts on it, so the selected text is not
        // deleted.
        QTest::newRow("hex: the box's own Ctrl+A still works") << 1 << 8 << "12345678" << 0 << 0 << selectAll << "12345678";
        QTestEventList selectAllDigit;
        selectAllDigit.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        selectAllDigit.addKeyClick(Qt::Key_5);
        QTest::newRow("hex: Ctrl+A then a digit") << 1 << 8 << "12345678" << 0 << 0 << selectAllDigit << "5";
    }
    void keys()
    {
        QFETCH(int, type);
        QFETCH(int, byteLen);
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QTestEventList, keys);
        QFETCH(QString, expected);
        Bound b(type, byteLen, text);
        // With a length of 0 this just places the caret at selStart.
        b.box.setSelection(selStart, selLength);
        keys.simulate(&b.box);
        QCOMPARE(b.box.text(), expected);
    }

    void typedCharacterAboveLatin1IsRefused()
    {
        Bound b(clsTextFMT::Text, 16, QStringLiteral("ab"));
        b.box.end(false);
        QTest::sendKeyEvent(QTest::Click, &b.box, Qt::Key_unknown, QString(QChar(0x20AC)), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, &b.box, Qt::Key_unknown, QString(QChar(0xE9)), Qt::NoModifier);
        QCOMPARE(b.box.text(), QString(QStringLiteral("ab") + QChar(0xE9)));
    }

    void changeRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("byteLen");
        QTest::addColumn<bool>("keepLong");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex: cut to the limit") << 1 << 14 << false << "0123456789ABCDEF0123" << "0123456789ABCD";
        QTest::newRow("hex: non-digits dropped") << 1 << 8 << false << "zzzzzzzz" << "";
        // The eight characters fit the limit, so none is cut before the space and the dash are
        // dropped and the letters raised.
        QTest::newRow("hex: raised and filtered") << 1 << 8 << false << "ab 12-cd" << "AB12CD";
        QTest::newRow("decimal: hex letters dropped") << 0 << 8 << false << "12AB34" << "1234";
        // All 14 characters stay although the limit is 8; they are still raised to upper case.
        QTest::newRow("hex: long text kept when asked") << 1 << 8 << true << "0123456789abcd" << "0123456789ABCD";
        // The box starts with a limit of 14 characters, so all 16 can stay only because setByteLen
        // raises that limit as well.
        QTest::newRow("text: cut at 16 bytes") << 2 << 16 << false << "abcdefghijklmnopqrst" << "abcdefghijklmnop";
        QTest::newRow("text: control characters kept") << 2 << 16 << false << "a\rb" << "a\rb";
    }
    void changeRule()
    {
        QFETCH(int, type);
        QFETCH(int, byteLen);
        QFETCH(bool, keepLong);
        QFETCH(QString, set);
        QFETCH(QString, expected);
        QLineEdit box;
        clsTextFMT fmt;
        box.setMaxLength(14);
        // This has to be set before setByteLen, which otherwise changes the box's own maximum
        // length.
        fmt.setKeepsLongText(keepLong);
        fmt.setFMTTextBox(&box);
        fmt.setFMTType(type);
        fmt.setByteLen(byteLen);
        box.setText(set);
        QCOMPARE(box.text(), expected);
    }

    void byteLenCutsTheText()
    {
        Bound b(clsTextFMT::Hexadecimal, 14, QStringLiteral("0123456789ABCD"));
        b.fmt.setByteLen(8);
        QCOMPARE(b.box.text(), QStringLiteral("01234567"));
        QCOMPARE(b.box.maxLength(), 8);
        b.fmt.setByteLen(0);
        // 32767 is QLineEdit's default, so a limit of 0 puts the box back to it.
        QCOMPARE(b.box.maxLength(), 32767);
    }

    void byteLenLeavesMaxLengthWhenKeepingLongText()
    {
        QLineEdit box;
        box.setMaxLength(14);
        clsTextFMT fmt;
        fmt.setKeepsLongText(true);
        fmt.setFMTTextBox(&box);
        fmt.setFMTType(clsTextFMT::Hexadecimal);
        fmt.setByteLen(14);
        box.setText(QStringLiteral("0123456789ABCD"));
        fmt.setByteLen(8);
        QCOMPARE(box.maxLength(), 14);
        QCOMPARE(box.text(), QStringLiteral("0123456789ABCD"));
        // Backspace leaves 13 digits, still above the limit of 8, so the 1 that follows is
        // refused.
        QTest::keyClick(&box, Qt::Key_Backspace);
        QTest::keyClick(&box, Qt::Key_1);
        QCOMPARE(box.text(), QStringLiteral("0123456789ABC")); // typing stays within 8
    }

    void textAboveLatin1IsRefusedWhole()
    {
        Bound b(clsTextFMT::Text, 16, QStringLiteral("abc"));
        // One character that fits no byte undoes the whole change: the box goes back to abc and
        // does not keep abcd.
        b.box.setText(QStringLiteral("abc") + QChar(0x20AC) + QStringLiteral("d"));
        QCOMPARE(b.box.text(), QStringLiteral("abc"));
    }

    void pasteIsRepaired_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex: filtered") << 1 << "de:ad-bf" << "DEADBF";
        QTest::newRow("text: cut at 16") << 2 << "abcdefghijklmnopqrst" << "abcdefghijklmnop";
        QTest::newRow("text: refused whole") << 2 << QString(QStringLiteral("ab") + QChar(0x4E2D)) << "";
    }
    void pasteIsRepaired()
    {
        QFETCH(int, type);
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        Bound b(type, type == clsTextFMT::Text ? 16 : 8);
        QGuiApplication::clipboard()->setText(clipboard);
        // The paste key passes the key filter; the pasted text is repaired afterwards.
        QTest::keyClick(&b.box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(b.box.text(), expected);
    }

    void bindingOnlyTakesLineEdits()
    {
        QLineEdit box(QStringLiteral("zz"));
        QPushButton button;
        clsTextFMT fmt;
        fmt.setFMTTextBox(&box);
        QCOMPARE(box.text(), QStringLiteral("zz")); // binding changes nothing
        // Binding something other than a line edit stores null and lets go of the old box, so the
        // type set next has nothing to act on.
        fmt.setFMTTextBox(&button);
        QCOMPARE(fmt.FMTTextBox(), nullptr);
        fmt.setFMTType(clsTextFMT::Hexadecimal);
        box.setText(QStringLiteral("xyz"));
        QCOMPARE(box.text(), QStringLiteral("xyz")); // the old box is free again
    }
};

QTEST_MAIN(tst_TextFMT)
#include "tst_textfmt.moc"
