/*
 * Checks how TLibrary turns a stored library name into a loaded shared object, using real files.
 * The fixture points VERDIX_HOME at an empty temporary directory, so each test decides what the
 * base directory holds by copying the sample library in or by writing a file there that cannot be
 * loaded. The sample's two entry points then show that symbols resolve and whether its state
 * survived an unload.
 */
#include "Library.h"
#include "EnvGuard.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using Combine = int32_t (*)(int32_t, int32_t);
using Calls = int32_t (*)();

class LibraryTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    // Declared after home and so destroyed first: the variable is restored before the directory is
    // removed.
    EnvGuard env;

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        env.Set("VERDIX_HOME", QFile::encodeName(home.path()));
    }
    // The sample library under another name in the base directory.
    void Install(const QString& fileName) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_SAMPLE_LIBRARY), home.filePath(fileName)));
    }
    void PutGarbage(const QString& fileName) {
        QFile f(home.filePath(fileName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a shared object");
    }
    static bool IsLoaded(const QString& file) {
        // RTLD_NOLOAD gives a handle only if the file is already loaded. That handle still counts
        // as a reference and has to be closed, or the check itself would keep the library in
        // memory.
        void* h = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }
};

} // namespace

TEST_F(LibraryTest, SystemNamesAreFoundInTheBaseDirectory) {
    Install(QStringLiteral("libOrtisTest.so"));
    Install(QStringLiteral("PamberTest.so"));
    // The lookup ignores case, copes with a missing or foreign extension and tries the name with
    // and without lib: ORTISTEST.DLL reaches libOrtisTest.so, PamberTest.dll reaches
    // PamberTest.so.
    const struct {
        const char* systemName;
        const char* file;
    } cases[] = {
        {"OrtisTest.dll", "libOrtisTest.so"},   {"ORTISTEST.DLL", "libOrtisTest.so"},
        {"OrtisTest", "libOrtisTest.so"},       {"PamberTest.dll", "PamberTest.so"},
        {"libOrtisTest.so", "libOrtisTest.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemName);
        auto lib = TLibrary::Load(QString::fromLatin1(c.systemName));
        ASSERT_NE(lib, nullptr) << TLibrary::LastError().toStdString();
        EXPECT_EQ(lib->FileName(), home.filePath(QString::fromLatin1(c.file)));
        auto combine = lib->Function<Combine>("VxCombine");
        ASSERT_NE(combine, nullptr);
        // 3 * 100 + 4; swapped arguments would give 403.
        EXPECT_EQ(combine(3, 4), 304);
        EXPECT_EQ(lib->Symbol("NoSuchEntry"), nullptr);
    }
}

TEST_F(LibraryTest, LibInNameComesBeforeThePlainName) {
    Install(QStringLiteral("libTwin.so"));
    Install(QStringLiteral("Twin.so"));
    auto lib = TLibrary::Load(QStringLiteral("Twin.dll"));
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->FileName(), home.filePath(QStringLiteral("libTwin.so")));
}

TEST_F(LibraryTest, SystemSearchOrderAfterTheBaseDirectory) {
    // Not in the (empty) base directory: found through the run path of the program.
    auto lib = TLibrary::Load(QStringLiteral("VxSample.dll"));
    ASSERT_NE(lib, nullptr) << TLibrary::LastError().toStdString();
    // A name without a directory shows that the loader's own search found it.
    EXPECT_EQ(lib->FileName(), QStringLiteral("libVxSample.so"));
    EXPECT_NE(lib->Symbol("VxCombine"), nullptr);
}

TEST_F(LibraryTest, BrokenFileInTheBaseDirectoryFallsThrough) {
    PutGarbage(QStringLiteral("libVxSample.so"));
    auto lib = TLibrary::Load(QStringLiteral("VxSample.dll"));
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->FileName(), QStringLiteral("libVxSample.so"));

    PutGarbage(QStringLiteral("libBroken.so"));
    // No later place has this library, so the result is null and the error names the file that
    // failed.
    EXPECT_EQ(TLibrary::Load(QStringLiteral("Broken.dll")), nullptr);
    EXPECT_TRUE(TLibrary::LastError().contains(QLatin1String("libBroken.so")));
}

TEST_F(LibraryTest, MissingLibraryIsNull) {
    EXPECT_EQ(TLibrary::Load(QStringLiteral("Mirtax_missing.dll")), nullptr);
    EXPECT_TRUE(TLibrary::LastError().contains(QLatin1String("Mirtax_missing.dll")));
    EXPECT_EQ(TLibrary::Load(QString()), nullptr);
    EXPECT_EQ(TLibrary::Load(QStringLiteral(".dll")), nullptr);
    EXPECT_EQ(TLibrary::LoadFile(home.filePath(QStringLiteral("none.so"))), nullptr);
}

TEST_F(LibraryTest, DestructorUnloads) {
    Install(QStringLiteral("libCalvoxerTest.so"));
    const QString file = home.filePath(QStringLiteral("libCalvoxerTest.so"));
    {
        auto lib = TLibrary::Load(QStringLiteral("CalvoxerTest.dll"));
        ASSERT_NE(lib, nullptr);
        EXPECT_TRUE(IsLoaded(file));
        auto calls = lib->Function<Calls>("VxCalls");
        // The counter lives in the library's image: 1 and 2 within one load, then 1 again after
        // the reload below, where a library left in memory would answer 3.
        EXPECT_EQ(calls(), 1);
        EXPECT_EQ(calls(), 2);
    }
    EXPECT_FALSE(IsLoaded(file));
    auto again = TLibrary::LoadFile(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Function<Calls>("VxCalls")(), 1);
}
