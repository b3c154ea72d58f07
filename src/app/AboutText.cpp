// SPDX-License-Identifier: Apache-2.0
#include "app/AboutText.h"

#include <QCoreApplication>
#include <QStringList>

namespace AboutText {

// Builds one HTML string: a heading, two paragraphs and a list with an item for each entry of
// libraries, so another library needs only another entry.
QString Text()
{
    // The entries are plain text, as the loop below escapes them: markup put in here would show as
    // written.
    const QStringList libraries{
        // Qt at run time can be newer than the one the program was built with.
        QStringLiteral("Qt %1 (built with %2): Core, Widgets, Serial Port").arg(QLatin1String(qVersion()),
                                                                               QLatin1String(QT_VERSION_STR)),
        QStringLiteral("hidapi %1, for USB HID readers").arg(QLatin1String(BRIX_HIDAPI_VERSION)),
        QStringLiteral("libudev %1, for the ports that come and go").arg(QLatin1String(BRIX_UDEV_VERSION)),
    };
    QString szText = QStringLiteral("<h3>Brix Dual Setup %1</h3>").arg(QLatin1String(BRIX_VERSION));
    szText += QStringLiteral("<p>Configures the Brix7 card reader on a serial port or a USB HID interface.</p>");
    szText += QStringLiteral("<p>Licensed under the Apache License, Version 2.0.</p>");
    szText += QStringLiteral("<p>Libraries:</p><ul>");
    // Escaped because the version texts come from elsewhere, and a "<" or "&" in one would be read
    // as markup.
    for (const QString &library : libraries)
        szText += QStringLiteral("<li>") + library.toHtmlEscaped() + QStringLiteral("</li>");
    return szText + QStringLiteral("</ul>");
}

} // namespace AboutText
