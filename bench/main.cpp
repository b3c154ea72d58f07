// SPDX-License-Identifier: Apache-2.0
// brix-bench: the speed table. Runs the engine, the reader module and
// brix-cli against brix-sim paced at 19200 baud, and prints each measurement
// beside the limit the line and the protocol set.
//
//   brix-bench [serial] [hid] [memory] [scan] [cli] [station] [watch]   (all sections by default)
#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "Benches.h"

namespace {

struct Section {
    QLatin1String name;
    void (*run)(benches::Context &);
};

const Section kSections[] = {
    {QLatin1String("serial"), benches::serialRows},
    {QLatin1String("hid"), benches::hidRows},
    {QLatin1String("memory"), benches::memoryRow},
    {QLatin1String("scan"), benches::scanRow},
    {QLatin1String("cli"), benches::cliRows},
    {QLatin1String("station"), benches::stationRows},
    {QLatin1String("watch"), benches::watchRows},
};

bool isSection(const QString &name)
{
    for (const Section &section : kSections) {
        if (name == section.name)
            return true;
    }
    return false;
}

/// The CPU rows follow the timed rows of the serial and HID sections.
void addWaits(benches::Context &ctx)
{
    for (const BenchRow &row : ctx.waits)
        ctx.table.add(row);
    ctx.waits.clear();
}

} // namespace

int main(int argc, char *argv[])
{
    // Port numbers and the scan's remembered port live in the per-user store:
    // keep the bench's own apart from the user's, and start every run empty.
    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "brix-bench: cannot create a temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qunsetenv("PLEXIO_SIM");
    qunsetenv("BRIX_SERIAL_PORTS");

    // The window rows show the real window; offscreen unless a platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brix-bench"));

    const QStringList wanted = app.arguments().mid(1);
    for (const QString &name : wanted) {
        if (!isSection(name)) {
            std::fprintf(stderr, "usage: brix-bench [serial] [hid] [memory] [scan] [cli] [station] [watch]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    BenchTable table;
    benches::Context ctx{table, work.path(), {}, {}};
    for (const Section &section : kSections) {
        if (!wanted.isEmpty() && !wanted.contains(section.name))
            continue;
        if (section.name == QLatin1String("memory"))
            addWaits(ctx);
        std::fprintf(stderr, "brix-bench: %s...\n", section.name.data());
        section.run(ctx);
    }
    addWaits(ctx);

    std::printf("Against brix-sim paced at 19200 baud; limits: the line's byte times and the protocol's pauses.\n\n%s",
                qPrintable(table.render()));
    return table.failures() == 0 ? 0 : 1;
}
