// SPDX-License-Identifier: Apache-2.0
#include "hid/PlexioLibrary.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// A failed dlopen or dlsym leaves its message in a per-thread record of the
// C library, which stays until the message is read twice or the thread ends.
// The component is set up on the reader's worker thread, and that thread may
// end right before the process, so the record would outlive the leak check
// of a sanitized build. No call here is left failed with its record standing.
static void releaseFailure()
{
    dlerror(); // the message, now marked as delivered
    dlerror(); // a delivered message is released
}

static void *openByPath(const QString &file)
{
    const QFileInfo info(file);
    // The usual absence (no HID library installed, a copy of the program
    // elsewhere) needs no dlopen at all.
    if (!info.isFile())
        return nullptr;
    // An absolute path: dlopen then never walks the library search path.
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    void *module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        releaseFailure();
    return module;
}

static void *lookUp(void *module, const char *name)
{
    void *symbol = dlsym(module, name);
    if (!symbol)
        releaseFailure(); // an export an older library lacks, or a file not ours
    return symbol;
}

bool PlexioLibrary::Load(const QStringList &files)
{
    if (m_module)
        return true;
    QString szRefused;
    for (const QString &file : files) {
        void *module = openByPath(file);
        if (!module)
            continue;
        const QString szMissing = Bind(module);
        if (szMissing.isEmpty())
            return true;
        dlclose(module);
        if (szRefused.isEmpty())
            szRefused = QStringLiteral("The HID library %1 lacks the export %2, so HID devices cannot be used; "
                                       "install the %3 that came with this program.")
                            .arg(QFileInfo(file).absoluteFilePath(), szMissing, QLatin1String(FileName));
    }
    m_szLoadError = szRefused;
    return false;
}

QString PlexioLibrary::Bind(void *module)
{
    QString szMissing;
#define PLEXIO_BIND_REQUIRED(name)                                \
    name = reinterpret_cast<name##_t>(lookUp(module, #name));     \
    if (name == nullptr && szMissing.isEmpty())                   \
        szMissing = QStringLiteral(#name);
#define PLEXIO_BIND_OPTIONAL(name) name = reinterpret_cast<name##_t>(lookUp(module, #name));
    PLEXIO_REQUIRED_EXPORTS(PLEXIO_BIND_REQUIRED)
    PLEXIO_OPTIONAL_EXPORTS(PLEXIO_BIND_OPTIONAL)
#undef PLEXIO_BIND_REQUIRED
#undef PLEXIO_BIND_OPTIONAL
    if (!szMissing.isEmpty()) {
        // A file that lacks a required export is not our library; calling
        // through a missing binding would crash.
        const QString szLoadError = m_szLoadError;
        *this = PlexioLibrary();
        m_szLoadError = szLoadError;
        return szMissing;
    }
    m_module = module;
    m_szLoadError.clear();
    return QString();
}

bool PlexioLibrary::HasExport(const QString &name) const
{
    return m_module && lookUp(m_module, name.toLatin1().constData()) != nullptr;
}

QStringList PlexioLibrary::CandidateFiles(const QString &overrideDir)
{
    const QString fileName = QString::fromLatin1(FileName);
    if (!overrideDir.isEmpty())
        return {QDir(overrideDir).filePath(fileName)};
    QStringList files;
    if (QCoreApplication::instance())
        files << QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString exePath = exe.symLinkTarget();
    if (!exePath.isEmpty())
        files << QDir(QFileInfo(exePath).absolutePath()).filePath(fileName);
    files.removeDuplicates();
    return files;
}

bool PlexioLibrary::FileHasExport(const QStringList &files, const QString &name)
{
    for (const QString &file : files) {
        void *module = openByPath(file);
        if (!module)
            continue;
        const bool found = lookUp(module, name.toLatin1().constData()) != nullptr;
        dlclose(module);
        return found;
    }
    return false;
}
