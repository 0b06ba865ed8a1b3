/*
 * Pins down the path helpers and the admin password lookup with tables of examples. Stored paths
 * may come in Windows form, so the cases mix both separators, drive letters and network names and
 * compare plain strings. The later tests change environment variables between calls and expect the
 * next call to see the new value; an EnvGuard clears the tester's own settings first and restores
 * them at the end. The password tests add real files whose permission bits decide whether they are
 * accepted.
 */
#include "Paths.h"
#include "EnvGuard.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace paths;

namespace {

QString Q(const char* s) {
    return QString::fromLatin1(s);
}

} // namespace

TEST(PathsTest, ToNativeAndJoin) {
    // Backslashes become slashes and runs collapse to one: dir\\sub//\file gives dir/sub/file. Two
    // or three leading backslashes mark a network path and end up as exactly two, since a single
    // slash would turn the server into a folder under the root.
    const struct {
        const char* stored;
        const char* native;
    } cases[] = {
        {"C:\\Dati\\Archivio.fdb", "C:/Dati/Archivio.fdb"},
        {"Report\\Verdixlanci1.txt", "Report/Verdixlanci1.txt"},
        {"dir\\\\sub//\\file", "dir/sub/file"},
        {"/home/u//x", "/home/u/x"},
        {"\\\\server\\share\\x.fdb", "\\\\server/share/x.fdb"},
        {"\\\\\\server\\\\share", "\\\\server/share"},
        {"\\", "/"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ToNative(Q(c.stored)), Q(c.native));
    }
    // A leading slash does not make the name replace the directory: /a/ and /b give /a/b. An empty
    // directory adds no separator, which would make x an absolute path.
    const struct {
        const char* dir;
        const char* name;
        const char* joined;
    } joins[] = {
        {"/base/", "user\\user.fdb", "/base/user/user.fdb"},
        {"/base", "Grafica\\Verde.bmp", "/base/Grafica/Verde.bmp"},
        {"C:\\Dati", "dati.ini", "C:/Dati/dati.ini"},
        {"/a/", "/b", "/a/b"},
        {"", "x", "x"},
    };
    for (const auto& j : joins) {
        SCOPED_TRACE(std::string(j.dir) + " + " + j.name);
        EXPECT_EQ(Join(Q(j.dir), Q(j.name)), Q(j.joined));
    }
}

TEST(PathsTest, PartsOfStoredPaths) {
    const struct {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"C:\\Dati\\x.fdb", "C:\\Dati", "x.fdb"},
        {"C:\\x.fdb", "C:\\", "x.fdb"},
        {"C:/Dati/x.fdb", "C:/Dati", "x.fdb"},
        {"/home/u/x", "/home/u", "x"},
        {"/x", "/", "x"},
        {"x.fdb", "", "x.fdb"},
        {"C:x", "C:", "x"},
        {"\\\\srv\\share\\x", "\\\\srv\\share", "x"},
        {"a/b\\c", "a/b", "c"},
        {"dir/", "dir", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileDir(Q(c.path)), Q(c.dir));
        EXPECT_EQ(ExtractFileName(Q(c.path)), Q(c.name));
    }
    // The separator added follows the path's own style, and an empty path stays empty rather than
    // becoming the root.
    const struct {
        const char* path;
        const char* withSeparator;
    } trailing[] = {
        {"C:\\Dati", "C:\\Dati\\"},
        {"C:\\Dati\\", "C:\\Dati\\"},
        {"/a", "/a/"},
        {"/a/", "/a/"},
        {"a\\b/c", "a\\b/c/"},
        {"", ""},
    };
    for (const auto& t : trailing) {
        SCOPED_TRACE(t.path);
        EXPECT_EQ(WithTrailingSeparator(Q(t.path)), Q(t.withSeparator));
    }
}

TEST(PathsTest, UncAndDriveForms) {
    EXPECT_TRUE(IsUncPath(Q("\\\\srv\\x")));
    EXPECT_FALSE(IsUncPath(Q("\\x")));
    EXPECT_FALSE(IsUncPath(Q("//srv/x")));
    EXPECT_FALSE(IsUncPath(Q("C:\\")));
    for (const char* yes : {"C:\\x", "c:/x", "C:", "z:\\"}) {
        SCOPED_TRACE(yes);
        EXPECT_TRUE(HasDriveLetter(Q(yes)));
    }
    // The colon must end the path or be followed by a separator, so C:x fails. In server:/db.fdb
    // more than one letter stands before the colon, so it is a host and not a drive.
    for (const char* no : {"C:x", "1:\\", "\\\\s\\x", "/x", "", "C", "server:/db.fdb"}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(HasDriveLetter(Q(no)));
    }
}

TEST(PathsTest, BaseDirectoryAndFallbackIni) {
    EnvGuard env;
    env.Unset("VERDIX_HOME");
    env.Unset("VERDIX_DORVANE_INI");
    const QString exeDir = ExecutableDirectory();
    // Links are resolved and a slash ends the path, so a file name can be appended directly.
    EXPECT_EQ(exeDir, QDir(QStringLiteral(VERDIX_BINARY_DIR "/bin")).canonicalPath() + "/");
    EXPECT_EQ(BaseDirectory(), exeDir);
    EXPECT_EQ(DorvaneIniFallback(), exeDir + "dorvane.ini");

    env.Set("VERDIX_HOME", "/srv/verdix");
    EXPECT_EQ(BaseDirectory(), Q("/srv/verdix/"));
    env.Set("VERDIX_HOME", "/srv/verdix/");
    EXPECT_EQ(BaseDirectory(), Q("/srv/verdix/"));
    EXPECT_EQ(DorvaneIniFallback(), Q("/srv/verdix/dorvane.ini"));
    env.Set("VERDIX_HOME", "rel/home");
    EXPECT_EQ(BaseDirectory(), QDir::current().absoluteFilePath(Q("rel/home")) + "/");
    // An empty value counts as unset, so the executable's directory is used again.
    env.Set("VERDIX_HOME", "");
    EXPECT_EQ(BaseDirectory(), exeDir);

    // This variable names the ini file itself and wins over the base directory.
    env.Set("VERDIX_DORVANE_INI", "/etc/verdix/dorvane.ini");
    EXPECT_EQ(DorvaneIniFallback(), Q("/etc/verdix/dorvane.ini"));
}

namespace {

class AdminPasswordTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    EnvGuard env;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env.Unset("VERDIX_ISC_PASSWORD");
        env.Unset("VERDIX_ISC_PASSWORD_FILE");
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The mode is
    // set last, so that a read-only one does not get in the way of writing the content.
    QString File(const char* name, const QByteArray& content, QFile::Permissions mode) {
        const QString path = dir.filePath(Q(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    }
    void UseFile(const QString& path) {
        env.Set("VERDIX_ISC_PASSWORD_FILE", QFile::encodeName(path));
    }
};

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions kWorldReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

} // namespace

TEST_F(AdminPasswordTest, FactoryValueWhenNothingIsSet) {
    QString error = QStringLiteral("stale");
    EXPECT_EQ(AdminPassword(&error), Q("plovidunc"));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(AdminPasswordTest, EnvironmentFirst) {
    UseFile(File("pw", "from-file\n", kOwnerOnly));
    env.Set("VERDIX_ISC_PASSWORD", "from-env");
    EXPECT_EQ(AdminPassword(), Q("from-env"));
    // Empty counts as unset here too, so the file is tried next.
    env.Set("VERDIX_ISC_PASSWORD", "");
    EXPECT_EQ(AdminPassword(), Q("from-file"));
}

TEST_F(AdminPasswordTest, FileReadableOnlyByItsOwner) {
    // Only the first line is taken: its CRLF is cut, the inner space stays and the bytes C3 A0 are
    // read as UTF-8.
    UseFile(File("pw600", "s3cret p\xC3\xA0ss\r\nsecond line\n", kOwnerOnly));
    QString error;
    EXPECT_EQ(AdminPassword(&error), QString::fromUtf8("s3cret pàss"));
    EXPECT_TRUE(error.isEmpty());
    UseFile(File("pw400", "nonewline", QFile::ReadOwner));
    EXPECT_EQ(AdminPassword(), Q("nonewline"));
}

TEST_F(AdminPasswordTest, RefusedFilesCountAsAbsent) {
    // Access for group or others refuses the file, and so does an empty first line, even with text
    // on the second. The caller then gets the built-in value, and the message names the file
    // without showing its content.
    const struct {
        const char* name;
        QByteArray content;
        QFile::Permissions mode;
    } refused[] = {
        {"pw644", "topsecret\n", kWorldReadable},
        {"pw640", "topsecret\n", kOwnerOnly | QFile::ReadGroup},
        {"pw602", "topsecret\n", kOwnerOnly | QFile::WriteOther},
        {"pwempty", "\ntopsecret\n", kOwnerOnly},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        UseFile(File(r.name, r.content, r.mode));
        QString error;
        EXPECT_EQ(AdminPassword(&error), Q("plovidunc"));
        EXPECT_TRUE(error.contains(Q(r.name))) << error.toStdString();
        EXPECT_FALSE(error.contains(Q("topsecret")));
    }
    UseFile(dir.filePath(Q("missing")));
    QString error;
    EXPECT_EQ(AdminPassword(&error), Q("plovidunc"));
    EXPECT_TRUE(error.contains(Q("missing")));
    UseFile(dir.path());
    EXPECT_EQ(AdminPassword(&error), Q("plovidunc"));
    EXPECT_FALSE(error.isEmpty());
}
