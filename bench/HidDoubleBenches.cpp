// SPDX-License-Identifier: Apache-2.0
// The HID rows once more through the library's hidraw backend: the copy of
// libplexio.so linked to the hidapi double, whose one device is the
// simulated interface module (with a keyboard interface beside it, as a
// real module has).
#include <QDir>

#include "Benches.h"

#ifdef BRIX_BENCH_HIDAPI_DOUBLE
#include <memory>

#include "HidapiDoubleRig.h"
#endif

namespace benches {

void hidDoubleRows(Context &ctx)
{
    HidRoute route;
    route.szSuffix = QStringLiteral(" (hidraw, hidapi double)");
#ifdef BRIX_BENCH_HIDAPI_DOUBLE
    route.szLibraryDir = HidapiDoubleRig::programDir();
    const QString root = QDir(ctx.szWorkDir).filePath(QStringLiteral("hidapi-double"));
    auto rig = std::make_shared<HidapiDoubleRig>(QDir().mkpath(root) ? root : ctx.szWorkDir);
    route.expose = [rig](const QString &szSocket, QString *) {
        rig->addInterface(QStringLiteral("1-1"), 0, HidapiDoubleRig::Reports::Keyboard, QString(),
                          {{QStringLiteral("vid"), QStringLiteral("2B17")},
                           {QStringLiteral("pid"), QStringLiteral("0005")}});
        rig->addInterface(QStringLiteral("1-1"), 1, HidapiDoubleRig::Reports::Channels, szSocket);
        rig->exportEnvironment();
        return true;
    };
    route.conceal = [rig] { rig->reset(); };
#else
    route.expose = [](const QString &, QString *why) {
        *why = QStringLiteral("built without the tests, so without the hidapi double");
        return false;
    };
#endif
    hidRowsThrough(ctx, route);
}

} // namespace benches
