// SPDX-License-Identifier: Apache-2.0
// Filling, selecting and reading combo boxes whose items carry a number.
#include <QComboBox>
#include <QtTest>

#include "controls/ComboRoutines.h"

// Fills combo boxes, selects items by number and reads the selected number back, checking both the
// result and what a failed call leaves behind. An item's number comes from its text in one sort of
// list and from its user data in the other, and the two fill helpers supply one list of each sort.
// The tests share no combo box, so they can run in any order.
class tst_ComboRoutines : public QObject
{
    Q_OBJECT
private:
    /// Rates listed by their text alone, as the baud-rate list is.
    static void FillRates(QComboBox &combo)
    {
        for (const char *rate : {"2400", "4800", "9600", "19200"})
            combo.addItem(QLatin1String(rate));
    }
    /// A list whose "none" item carries 255, as the keyboard-language list does.
    static void FillLanguages(QComboBox &combo)
    {
        combo.addItem(QStringLiteral("Japan"), 2);
        combo.addItem(QStringLiteral("USA"), 255);
        combo.addItem(QStringLiteral("Germany"), 3);
        // Adding to an empty combo box makes the first item current, so the selection is cleared
        // for the tests that must start with none.
        combo.setCurrentIndex(-1);
    }

private Q_SLOTS:
    void initASCIIChars_data()
    {
        QTest::addColumn<int>("iChar");
        QTest::addColumn<int>("selected");
        QTest::newRow("none") << 255 << -1;
        QTest::newRow("negative") << -1 << -1;
        QTest::newRow("32") << 32 << -1;
        QTest::newRow("NUL") << 0 << 0;
        QTest::newRow("CR") << 13 << 13;
        QTest::newRow("US") << 31 << 31;
    }
    void initASCIIChars()
    {
        QFETCH(int, iChar);
        QFETCH(int, selected);
        QComboBox combo;
        InitASCIIChars(&combo, 9);
        // The first fill selected 9, so the rows expecting -1 also show that an out-of-range
        // character clears an earlier selection.
        InitASCIIChars(&combo, qint16(iChar)); // a second fill replaces the first
        QCOMPARE(combo.count(), 32);
        QCOMPARE(combo.currentIndex(), selected);
        QCOMPARE(combo.itemText(9), QStringLiteral("TAB"));
        QCOMPARE(combo.itemText(13), QStringLiteral("CR"));
        for (int i = 0; i < 32; ++i)
            QCOMPARE(combo.itemData(i, Qt::UserRole).toInt(), i);
    }

    void selectComboByText()
    {
        QComboBox combo;
        FillRates(combo);
        QVERIFY(SelectCombo(&combo, 9600));
        QCOMPARE(combo.currentText(), QStringLiteral("9600"));
        QVERIFY(!SelectCombo(&combo, 1200));
        QCOMPARE(combo.currentText(), QStringLiteral("9600"));
    }

    void selectComboByData()
    {
        QComboBox combo;
        FillLanguages(combo);
        QVERIFY(SelectCombo(&combo, 3));
        QCOMPARE(combo.currentText(), QStringLiteral("Germany"));
    }

    void selectComboFallsBackToNoneItemOnlyWithoutSelection()
    {
        QComboBox combo;
        FillLanguages(combo);
        // No item carries 7 and none is selected, so the item carrying 255 becomes current, yet
        // the call still returns false.
        QVERIFY(!SelectCombo(&combo, 7));
        QCOMPARE(combo.currentText(), QStringLiteral("USA"));

        combo.setCurrentIndex(0);
        QVERIFY(!SelectCombo(&combo, 7));
        QCOMPARE(combo.currentText(), QStringLiteral("Japan"));
    }

    void selectComboOnEmptyCombo()
    {
        QComboBox combo;
        QVERIFY(!SelectCombo(&combo, 0));
        QCOMPARE(combo.currentIndex(), -1);
    }

    void getComboItemData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("data");
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("data") << "USA" << 255 << false << true << 255;
        QTest::newRow("text") << "9600" << 0 << true << true << 9600;
        // Rounding halves upwards would give 3 here and 4 in the next row, so this row is the one
        // that tells the two rules apart.
        QTest::newRow("half rounds to even") << "2.5" << 0 << true << true << 2;
        QTest::newRow("half rounds up to even") << "3.5" << 0 << true << true << 4;
        QTest::newRow("text not a number") << "USA" << 255 << true << false << -7;
    }
    void getComboItemData()
    {
        QFETCH(QString, text);
        QFETCH(int, data);
        QFETCH(bool, fromList);
        QFETCH(bool, ok);
        QFETCH(int, value);
        QComboBox combo;
        combo.addItem(text, data);
        // No successful row expects -7, so finding it afterwards shows that a failed read left the
        // variable alone.
        qint32 lValue = -7;
        QCOMPARE(GetComboItemData(&combo, lValue, fromList), ok);
        QCOMPARE(lValue, value);
    }

    void getComboItemDataWithoutSelectionLeavesValue()
    {
        QComboBox combo;
        FillLanguages(combo);
        qint32 lValue = 42;
        QVERIFY(!GetComboItemData(&combo, lValue));
        QCOMPARE(lValue, 42);
        combo.clear();
        // This takes the path that reads the text, now with no items at all.
        QVERIFY(!GetComboItemData(&combo, lValue, true));
        QCOMPARE(lValue, 42);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(tst_ComboRoutines)
#include "tst_comboroutines.moc"
