// SPDX-License-Identifier: Apache-2.0
// Every seed and every input a fuzzer once failed on, run through its target
// without the fuzzer: a fault found once stays tested. An input that breaks
// a property aborts this test with the property's name.
#include <QtTest>

#include "FuzzTargets.h"

class tst_FuzzReplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replay_data();
    void replay();
    void everyTargetHasSeeds();
};

namespace {

struct TargetEntry {
    const char *szName;
    fuzz::Target target;
};

const TargetEntry kTargets[] = {
    {"receive", fuzz::Receive},
    {"settingsfile", fuzz::SettingsFile},
    {"image", fuzz::RegisterImage},
    {"hid", fuzz::HidCodecs},
    {"text", fuzz::TextCodecs},
};

QFileInfoList InputsOf(const QString &szFolder, const char *szTarget)
{
    return QDir(QStringLiteral(BRIX_FUZZ_DIR "/%1/%2").arg(szFolder, QLatin1String(szTarget)))
        .entryInfoList(QDir::Files, QDir::Name);
}

} // namespace

void tst_FuzzReplay::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    for (int i = 0; i < int(std::size(kTargets)); ++i) {
        for (const QString &folder : {QStringLiteral("seeds"), QStringLiteral("regressions")}) {
            for (const QFileInfo &file : InputsOf(folder, kTargets[i].szName)) {
                const QString row = QStringLiteral("%1/%2/%3").arg(folder, QLatin1String(kTargets[i].szName), file.fileName());
                QTest::newRow(qPrintable(row)) << i << file.filePath();
            }
        }
    }
}

void tst_FuzzReplay::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray input = file.readAll();
    QCOMPARE(kTargets[target].target(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                     std::size_t(input.size())), 0);
}

void tst_FuzzReplay::everyTargetHasSeeds()
{
    for (const TargetEntry &entry : kTargets)
        QVERIFY2(!InputsOf(QStringLiteral("seeds"), entry.szName).isEmpty(), entry.szName);
}

QTEST_MAIN(tst_FuzzReplay)
#include "tst_fuzz_replay.moc"
