// SPDX-License-Identifier: Apache-2.0
#include "session/ImageRestore.h"

#include <QFile>

#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"

namespace ImageRestore {

// Turns a saved register file back into reader settings in two steps. Load fills image from disk
// and leaves it untouched on failure, when pszError must point to a string; Decode then has the
// module translate that image into target.
bool Load(const QString &szPath, RegisterImage &image, QString *pszError)
{
    QFile file(szPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *pszError = QStringLiteral("cannot read \"%1\": %2").arg(szPath, file.errorString());
        return false;
    }
    // One byte more than an image tells a longer file without reading it all.
    const QByteArray bytes = file.read(RegisterCodecs::RegisterCount + 1);
    // A 600-byte file gives 513 bytes here and is reported as "more than 512"; a 100-byte file is
    // reported as 100.
    if (bytes.size() != RegisterCodecs::RegisterCount) {
        *pszError = QStringLiteral("\"%1\" holds %2 bytes; a register image (dump --binary) holds exactly %3")
                        .arg(szPath, bytes.size() > RegisterCodecs::RegisterCount ? QStringLiteral("more than 512")
                                                                                  : QString::number(bytes.size()))
                        .arg(RegisterCodecs::RegisterCount);
        return false;
    }
    std::copy(bytes.cbegin(), bytes.cend(), image.begin());
    return true;
}

bool Decode(modBrix7 &module, const RegisterImage &image, const ReaderSettings &current, ReaderSettings &target)
{
    // Must precede DecodeImage, which works on target as it stands.
    target = current;
    return module.DecodeImage(image, target);
}

} // namespace ImageRestore
