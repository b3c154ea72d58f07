// SPDX-License-Identifier: Apache-2.0
// restore FILE: a register image saved by dump --binary, written back as
// the configuration its registers hold. The image is checked before the
// port is touched; what it decodes to passes the value check before any
// register is written, and only the registers the configuration owns are.
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "session/ImageRestore.h"
#include "session/ReaderSession.h"

int cmdRestore(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return usageError(QStringLiteral("restore takes one image file, saved by dump --binary"), s.options().command);
    if (int rc = ExitUsage; emptyFileArgument(args[0], s.options().command, &rc))
        return rc;
    RegisterImage image{};
    QString error;
    if (!ImageRestore::Load(args[0], image, &error)) {
        s.log().error(QStringLiteral("Open %1 NG: %2; nothing was written").arg(args[0], error));
        return ExitFailed;
    }
    ReaderSettings current;
    if (const int rc = readBeforeWrite(s, args[0], current))
        return rc;
    ReaderSettings restored;
    if (!s.call([&](ReaderSession &r) { return r.decodeImage(image, current, restored); })) {
        s.log().error(QStringLiteral("Decode %1 NG; nothing was written").arg(args[0]));
        s.audit().fail(QStringLiteral("the image did not decode"));
        return ExitFailed;
    }
    return writeConfiguration(s, restored, current);
}
