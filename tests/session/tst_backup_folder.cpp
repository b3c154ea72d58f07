// SPDX-License-Identifier: Apache-2.0
// Backup file names from what a reader reports: never a path, a hidden file
// or a control character, whatever its product name or serial holds; a
// name already taken is not overwritten.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "session/BackupFolder.h"

// Checks the file names built from a reader's product name, serial and unit, then the saving of
// two backups under one name. The table-driven test sets hostile or empty parts against the exact
// name expected. The other test writes real files into a temporary folder, in a subfolder that
// does not exist beforehand, and reads the first one back.
class tst_BackupFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileName_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("name");
        const QString t = QStringLiteral("-20261218T203358.123Z.txt");
        QTest::newRow("plain") << "Brix7" << "ROM-K4410" << "ttyUSB0" << "Brix7-ROM-K4410-ttyUSB0" + t;
        // Each slash becomes an underscore and the leading dots go: ../../etc/passwd turns into
        // _.._etc_passwd, one plain name with no folder in it.
        QTest::newRow("path in the serial") << "Brix7" << "../../etc/passwd" << "pts/3" << "Brix7-_.._etc_passwd-pts_3" + t;
        QTest::newRow("control bytes") << "Br\tix\x01" << QString::fromLatin1("S\xE9N\n") << "" << "Br_ix_-S_N_" + t;
        QTest::newRow("hidden file") << ".hidden" << "" << "" << "hidden" + t;
        QTest::newRow("nothing given") << "" << "" << "" << "reader" + t;
    }
    void fileName()
    {
        QFETCH(QString, product);
        QFETCH(QString, serial);
        QFETCH(QString, unit);
        QFETCH(QString, name);
        ReaderSettings settings;
        settings.ProductName = product;
        settings.ROMSN = serial;
        // The offset is 3600 seconds, so 21:33:58.123 local time must appear as 20:33:58.123Z.
        const QDateTime when(QDate(2026, 12, 18), QTime(21, 33, 58, 123), QTimeZone(3600));
        QCOMPARE(BackupFolder::FileName(settings, unit, when), name);
    }

    void takenNameIsKept()
    {
        QTemporaryDir dir;
        ReaderSettings settings;
        settings.Language = 2;
        // Both saves share this one time, so their names collide and the second must take the
        // suffix -2.
        const QDateTime when = QDateTime::currentDateTimeUtc();
        QString error;
        const QString first = BackupFolder::Save(dir.filePath("new/folder"), settings, "pts/1", when, &error);
        settings.Language = 3;
        const QString second = BackupFolder::Save(dir.filePath("new/folder"), settings, "pts/1", when, &error);
        QVERIFY2(!first.isEmpty() && !second.isEmpty() && first != second, qPrintable(error));
        QVERIFY(second.endsWith("-2.txt"));
        QFile file(first);
        QVERIFY(file.open(QIODevice::ReadOnly) && file.readAll().contains("Language=2\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_BackupFolder)
#include "tst_backup_folder.moc"
