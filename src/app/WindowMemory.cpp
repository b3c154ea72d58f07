// SPDX-License-Identifier: Apache-2.0
#include "app/WindowMemory.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QTabWidget>

#include "settingsfile/modInfoFile.h"

namespace {
// Keeps a main window's geometry and current tab index in an INI file beside the state file. Save
// and Restore share these two keys, so a changed key makes values stored earlier go unread.
const char kGeometryKey[] = "Window/Geometry";
const char kPageKey[] = "Window/Page";
} // namespace

namespace WindowMemory {

QString FilePath()
{
    return QFileInfo(modInfoFile::StateFilePath()).absolutePath() + QStringLiteral("/window.ini");
}

void Restore(QMainWindow *window, QTabWidget *pages)
{
    const QSettings memory(FilePath(), QSettings::IniFormat);
    // restoreGeometry puts a window that was on a screen now gone back on one.
    window->restoreGeometry(memory.value(QLatin1String(kGeometryKey)).toByteArray());
    // With no stored page the default -1 fails the range check below, as does an index past the
    // last tab; either way the current page stays.
    const int iPage = memory.value(QLatin1String(kPageKey), -1).toInt();
    if (iPage >= 0 && iPage < pages->count())
        pages->setCurrentIndex(iPage);
}

void Save(const QMainWindow *window, const QTabWidget *pages)
{
    QSettings memory(FilePath(), QSettings::IniFormat);
    memory.setValue(QLatin1String(kGeometryKey), window->saveGeometry());
    memory.setValue(QLatin1String(kPageKey), pages->currentIndex());
}

} // namespace WindowMemory
