/*
 * Loads shared objects under the names a Windows system uses for its DLLs. Load turns the name
 * into one or two candidate file names and tries them first in the base directory, then through
 * the dynamic linker; LoadFile tries a single path. Both go through Open, which collects the
 * linker's messages, and on failure they leave a text for LastError. A successful handle belongs
 * to the returned TLibrary.
 */
#include "Library.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace {

// Set on failure and not cleared by a later success, so it means something only right after a null
// result.
thread_local QString t_lastError;

// dlopen with every symbol resolved now and kept local to the library.
void* Open(const QString& fileOrName, QStringList& errors) {
    const QByteArray native = QFile::encodeName(fileOrName);
    void* handle = ::dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() forgets its message once it has been read, so the pointer is kept and tested
        // instead of calling twice.
        const char* why = ::dlerror();
        errors << (why ? QString::fromLocal8Bit(why) : fileOrName + QStringLiteral(": not loaded"));
    }
    return handle;
}

// `name` in `dir`: the exact name, else the first entry equal to it without regard to case.
QString FindInDirectory(const QString& dir, const QString& name) {
    // `dir` must end in "/", as BaseDirectory() ensures, because the parts are simply put
    // together.
    const QString exact = dir + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    return QString();
}

} // namespace

TLibrary::TLibrary(void* handle, QString fileName)
    : handle_(handle), fileName_(std::move(fileName)) {}

// Addresses obtained from Symbol or Function must not be used once the library has been closed
// here.
TLibrary::~TLibrary() {
    if (handle_)
        ::dlclose(handle_);
}

std::unique_ptr<TLibrary> TLibrary::Load(const QString& systemName) {
    // Any directory in the name is dropped: "C:\App\X.dll" is looked up as "X.dll".
    const QString name = paths::ExtractFileName(systemName.trimmed());
    QStringList candidates;
    // The ".so." test accepts versioned names such as "libx.so.2".
    if (name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."))) {
        candidates << name;
    } else {
        QString stem = name;
        if (stem.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
            stem.chop(4);
        candidates << QStringLiteral("lib") + stem + QStringLiteral(".so")
                   << stem + QStringLiteral(".so");
    }
    QStringList errors;
    // A bare ".dll" leaves an empty stem and so "lib.so" as first candidate; it is refused like an
    // empty name.
    if (name.isEmpty() || candidates.front() == QLatin1String("lib.so")) {
        t_lastError = QStringLiteral("No library name given");
        return nullptr;
    }
    const QString base = paths::BaseDirectory();
    for (const QString& candidate : candidates) {
        const QString path = FindInDirectory(base, candidate);
        if (path.isEmpty())
            continue;
        // A file that is found but does not load ends nothing: its message is kept and the next
        // candidate is tried.
        if (void* handle = Open(path, errors))
            return std::unique_ptr<TLibrary>(new TLibrary(handle, path));
    }
    // These names contain no "/", which is what makes dlopen use its search order.
    for (const QString& candidate : candidates)
        if (void* handle = Open(candidate, errors))
            return std::unique_ptr<TLibrary>(new TLibrary(handle, candidate));
    t_lastError =
        QStringLiteral("Cannot load %1: %2").arg(systemName, errors.join(QStringLiteral("; ")));
    return nullptr;
}

std::unique_ptr<TLibrary> TLibrary::LoadFile(const QString& path) {
    QStringList errors;
    // A name without "/" would go through the search order; a file is meant here.
    const QString file = path.contains(QLatin1Char('/')) ? path : QStringLiteral("./") + path;
    // FileName() will return `path` as the caller gave it, without the added "./".
    if (void* handle = Open(file, errors))
        return std::unique_ptr<TLibrary>(new TLibrary(handle, path));
    t_lastError = QStringLiteral("Cannot load %1: %2").arg(path, errors.join(QStringLiteral("; ")));
    return nullptr;
}

void* TLibrary::Symbol(const char* name) const {
    if (!handle_ || !name)
        return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

QString TLibrary::LastError() {
    return t_lastError;
}
