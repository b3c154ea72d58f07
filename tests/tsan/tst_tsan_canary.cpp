// SPDX-License-Identifier: Apache-2.0
// The ThreadSanitizer build must still catch a race: this program, started
// again as its own child, races two threads on one plain int, and the test
// passes only when the child's report says so. A suppression file that hid
// too much, or a build without the sanitizer, fails it.
#include <QtTest>

#include <thread>

namespace {

const char kRaceVariable[] = "BRIX_TSAN_CANARY_RACE";

int race()
{
    int shared = 0;
    std::thread other([&shared] {
        for (int i = 0; i < 1000; ++i)
            ++shared;
    });
    for (int i = 0; i < 1000; ++i)
        ++shared;
    other.join();
    return shared > 0 ? 0 : 1;
}

} // namespace

class tst_TsanCanary : public QObject
{
    Q_OBJECT

private slots:
    void aRaceIsReported()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kRaceVariable), QStringLiteral("1"));
        // The report on the child's own error output, not in the reports folder.
        env.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("halt_on_error=0:exitcode=66"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray report = child.readAllStandardError();
        QVERIFY2(report.contains("WARNING: ThreadSanitizer: data race"), report.constData());
        QCOMPARE(child.exitCode(), 66);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kRaceVariable))
        return race();
    QCoreApplication app(argc, argv);
    tst_TsanCanary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tsan_canary.moc"
