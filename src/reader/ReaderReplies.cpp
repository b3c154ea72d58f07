// SPDX-License-Identifier: Apache-2.0
#include "reader/ReaderReplies.h"

#include <QStringList>

namespace ReaderReplies {

// Splits the reader's comma-separated identity replies into their fields; a reply with an
// unsuitable number of fields returns false and leaves the outputs as they were.
bool SplitVersion(const QString &szReply, QString &szROMSN, QString &szVersion)
{
    const QStringList parts = szReply.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    szROMSN = parts[0];
    szVersion = parts[1];
    return true;
}

// Further fields are ignored.
bool ProductName(const QString &szReply, QString &szProduct)
{
    const QStringList parts = szReply.split(QLatin1Char(','));
    if (parts.size() < 2)
        return false;
    szProduct = parts[0];
    return true;
}

} // namespace ReaderReplies
