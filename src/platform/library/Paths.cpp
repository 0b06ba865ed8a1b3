/*
 * Handles path text in Windows or native form and finds the installation's settings through
 * environment variables. The conversion and splitting functions work on characters alone and never
 * ask the disk, so they also suit paths of another machine. BaseDirectory prefers its variable to
 * the executable's directory, and the ini fallback builds on it. AdminPassword goes through its
 * sources in order, with ReadPasswordFile deciding whether a file may be used.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace paths {

namespace {

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Index of the last separator, or of the colon of a leading drive prefix; -1 when none.
int LastDelimiter(const QString& path) {
    // Separators win over the drive colon: "C:\x" gives 2, "C:x" gives 1, and "ab:c" gives -1
    // because the colon must follow a single leading letter.
    for (int i = path.size() - 1; i >= 0; --i)
        if (IsSeparator(path[i]))
            return i;
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == QLatin1Char(':'))
        return 1;
    return -1;
}

QString WithSlash(QString dir) {
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

// Two forward slashes do not count, so "//server" is an ordinary path here.
bool IsUncPath(const QString& path) {
    return path.startsWith(QLatin1String("\\\\"));
}

bool HasDriveLetter(const QString& path) {
    // Stricter than LastDelimiter: "C:x", relative to a drive's current directory, does not
    // qualify.
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == QLatin1Char(':') &&
           (path.size() == 2 || IsSeparator(path[2]));
}

QString ToNative(const QString& stored) {
    QString out;
    int i = 0;
    if (IsUncPath(stored)) {
        out = QStringLiteral("\\\\");
        i = 2;
        // Extra separators after the first two are skipped, so the server name follows directly.
        // The result still passes IsUncPath, and converting it again changes nothing.
        while (i < stored.size() && IsSeparator(stored[i]))
            ++i;
    }
    out.reserve(stored.size());
    for (; i < stored.size(); ++i) {
        const QChar c = stored[i];
        if (IsSeparator(c)) {
            // Looking at the end of the output is what collapses a run of mixed separators: "a\/b"
            // becomes "a/b".
            if (!out.endsWith(QLatin1Char('/')))
                out += QLatin1Char('/');
        } else {
            out += c;
        }
    }
    return out;
}

QString WithTrailingSeparator(const QString& path) {
    if (path.isEmpty() || IsSeparator(path.back()))
        return path;
    const bool backslashes = path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/'));
    return path + (backslashes ? QLatin1Char('\\') : QLatin1Char('/'));
}

QString Join(const QString& dir, const QString& name) {
    if (dir.isEmpty())
        return ToNative(name);
    // A separator at the start of `name` merges with the added one, so Join("a", "/b") is "a/b"
    // and not "/b".
    return ToNative(WithTrailingSeparator(dir) + name);
}

QString ExtractFileDir(const QString& path) {
    const int i = LastDelimiter(path);
    if (i < 0)
        return QString();
    // A separator right after a drive colon, another separator or at the start is a root: kept.
    if (i > 0 && IsSeparator(path[i]) && path[i - 1] != QLatin1Char(':') &&
        !IsSeparator(path[i - 1]))
        return path.left(i);
    // Keeps the delimiter for roots: "C:\b.txt" gives "C:\", "C:b.txt" gives "C:" and "/b" gives
    // "/", while "C:\a\b.txt" has already returned "C:\a" above.
    return path.left(i + 1);
}

QString ExtractFileName(const QString& path) {
    // Without a delimiter the index is -1 and the whole path is the name; a path ending in a
    // separator gives an empty name.
    return path.mid(LastDelimiter(path) + 1);
}

QString ExecutableDirectory() {
    char buf[4096];
    // readlink() adds no terminating zero, so the text is built from the returned length. On
    // failure the current directory stands in.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return WithSlash(QDir::currentPath());
    const QString exe = QString::fromLocal8Bit(buf, static_cast<int>(n));
    return WithSlash(QFileInfo(exe).absolutePath());
}

QString BaseDirectory() {
    const QString home = qEnvironmentVariable("VERDIX_HOME");
    if (home.isEmpty())
        return ExecutableDirectory();
    // A relative value is resolved against the current directory; cleanPath drops a final slash,
    // which WithSlash puts back.
    return WithSlash(QDir::cleanPath(QFileInfo(home).absoluteFilePath()));
}

QString DorvaneIniFallback() {
    // A value from the environment is returned as written, without being made absolute.
    const QString ini = qEnvironmentVariable("VERDIX_DORVANE_INI");
    if (!ini.isEmpty())
        return ini;
    return BaseDirectory() + QStringLiteral("dorvane.ini");
}

namespace {

// The first line of a password file that only its owner can access; empty with `error` set
// otherwise.
QString ReadPasswordFile(const QString& name, QString& error) {
    const QByteArray native = QFile::encodeName(name);
    // O_NOCTTY keeps a terminal device given by mistake from becoming the controlling terminal,
    // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = QStringLiteral("Cannot open the password file %1: %2")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    // From here on the branches only set `password` or `error` and never return, so the close() at
    // the end is always reached.
    QString password;
    struct stat st {};
    // Examines the open descriptor and not the name, so the checks concern the very file that is
    // read. Mode 0600 passes; 0640 leaves 040 after the mask and is refused.
    if (::fstat(fd, &st) != 0) {
        error = QStringLiteral("Cannot examine the password file %1: %2")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        error =
            QStringLiteral("The password file %1 is not a regular file; it is ignored").arg(name);
    } else if ((st.st_mode & 077) != 0) {
        error = QStringLiteral("The password file %1 can be accessed by users other than its "
                               "owner (mode %2); it is ignored")
                    .arg(name)
                    .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    } else {
        QByteArray content;
        char buf[1024];
        ssize_t n;
        // Reading stops at the first LF, at the end of the file, on a read error or once 65536
        // bytes are held. The size is tested before each read, so the last block may go slightly
        // beyond it.
        while (content.indexOf('\n') < 0 && content.size() < 65536 &&
               (n = ::read(fd, buf, sizeof buf)) > 0)
            content.append(buf, static_cast<int>(n));
        const qsizetype nl = content.indexOf('\n');
        if (nl >= 0)
            content.truncate(nl);
        // Drops the CR of a CR LF line end; other blanks remain part of the password.
        if (content.endsWith('\r'))
            content.chop(1);
        password = QString::fromUtf8(content);
        if (password.isEmpty())
            error = QStringLiteral("The password file %1 has an empty first line; it is ignored")
                        .arg(name);
    }
    ::close(fd);
    return password;
}

} // namespace

QString AdminPassword(QString* error) {
    if (error)
        error->clear();
    const QString fromEnvironment = qEnvironmentVariable("VERDIX_ISC_PASSWORD");
    // A value found here ends the search, and the password file is not even opened.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString file = qEnvironmentVariable("VERDIX_ISC_PASSWORD_FILE");
    if (!file.isEmpty()) {
        QString why;
        const QString fromFile = ReadPasswordFile(file, why);
        if (!fromFile.isEmpty() && why.isEmpty())
            return fromFile;
        // The reason is reported, yet the function goes on to the last source. The result is never
        // empty, so only `error` tells the caller that a file was refused.
        if (error)
            *error = why;
    }
    return QStringLiteral("plovidunc");
}

} // namespace paths
