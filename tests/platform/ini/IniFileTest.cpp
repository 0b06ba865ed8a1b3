/*
 * Checks, byte for byte, how IniFile reads and edits profile files on disk. The fixture gives a
 * test its own temporary directory; Put lays down raw bytes, an IniFile on the same path reads or
 * edits them, and Get returns what the file then holds. Names are expected to match whatever their
 * case, and an edit is expected to leave the bytes around it alone. Steps inside a test build on
 * each other, so reordering writes changes the later expected contents.
 */
#include "IniFile.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so no file carries over from one to the
// next, and QTemporaryDir removes the directory when the object goes away.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;

    // A failed assertion here keeps the test body from running. The path is only named, not
    // created, so a test that skips Put starts without a file.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("dati.ini"));
    }
    // WriteOnly truncates, so earlier content is gone, and without the Text flag line ends reach
    // the disk exactly as given. Leaving the scope closes the file, which flushes the bytes before
    // an IniFile opens it. A failed open ends only this helper; the calling test carries on.
    void Put(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Get() const {
        QFile f(path);
        // The marker keeps a file that can't be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// A file with everything a hand-edited profile may hold, CR LF line ends.
const QByteArray kSample = "orphan=1\r\n"
                           "; comment = not a key\r\n"
                           "[CONFIG]\r\n"
                           "Nome Server = srv01  \r\n"
                           "Percorso Nel Server=C:\\Dati\\\t\r\n"
                           "Lettera Disco Server=  \"X:\"  \r\n"
                           "Vuoto=\r\n"
                           "garbage line\r\n"
                           "=novalue\r\n"
                           "nome server=second copy\r\n"
                           "\r\n"
                           "  [ Other ]  \r\n"
                           "Nome Server=other\r\n";

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST_F(IniFileTest, ReadsWithProfileSemantics) {
    Put(kSample);
    IniFile ini(path);
    // "srv01" shows that the first of two equal keys wins and that blanks around name and value
    // are dropped. The path loses its trailing tab but keeps its backslash, and quotes stay part
    // of the value.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"CONFIG", "Nome Server", "srv01"},
        {"config", "NOME SERVER", "srv01"},
        {"Config", "percorso nel server", "C:\\Dati\\"},
        {"CONFIG", "Lettera Disco Server", "\"X:\""},
        {"CONFIG", "Vuoto", ""},
        {"other", "nome server", "other"},
        {"CONFIG", "garbage line", "<default>"},
        {"CONFIG", "orphan", "<default>"},
        {"CONFIG", "comment", "<default>"},
        {"Missing", "Nome Server", "<default>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default is a visible marker, so "Vuoto=", present but empty, can't be confused with
        // a key that wasn't found.
        EXPECT_EQ(ini.ReadString(Q(c.section), Q(c.key), QStringLiteral("<default>")), Q(c.value));
    }
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("config")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("OTHER")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Missing")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("config"), QStringLiteral("vuoto")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("config"), QStringLiteral("garbage line")));
    // Names come back in the file's spelling, without the blanks inside the brackets: "[ Other ]"
    // gives "Other".
    EXPECT_EQ(ini.ReadSections(), QStringList({"CONFIG", "Other"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("config")),
              QStringList({"Nome Server", "Percorso Nel Server", "Lettera Disco Server", "Vuoto"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("config")),
              QStringList({"Nome Server=srv01", "Percorso Nel Server=C:\\Dati\\",
                           "Lettera Disco Server=\"X:\"", "Vuoto="}));
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
    IniFile ini(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Removing what isn't there counts as success, and must not create the file either.
    EXPECT_TRUE(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("b")));
    EXPECT_TRUE(ini.EraseSection(QStringLiteral("A")));
    EXPECT_FALSE(QFile::exists(ini.FileName()));
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine) {
    Put(kSample);
    IniFile ini(path);
    // Running copy of the file: every write below is repeated on it, so each comparison covers all
    // steps so far.
    QByteArray expected = kSample;

    ASSERT_TRUE(ini.WriteString(QStringLiteral("config"), QStringLiteral("NOME SERVER"),
                                QStringLiteral("srv02")));
    // Everything up to the "=" survives, including the file's own spelling and the blank before
    // it; the rest of the line, trailing blanks included, is replaced.
    expected.replace("Nome Server = srv01  \r\n", "Nome Server =srv02\r\n");
    EXPECT_EQ(Get(), expected);

    // A new key goes after the last non-blank line of its section.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("CONFIG"), QStringLiteral("Nuova Chiave"),
                                QStringLiteral(" a b ")));
    expected.replace("nome server=second copy\r\n",
                     "nome server=second copy\r\nNuova Chiave= a b \r\n");
    EXPECT_EQ(Get(), expected);
    // The blanks were written to disk as given, but reading trims them.
    EXPECT_EQ(ini.ReadString(QStringLiteral("config"), QStringLiteral("nuova chiave")),
              QStringLiteral("a b"));

    ASSERT_TRUE(ini.WriteString(QStringLiteral("Nuova"), QStringLiteral("k"), QStringLiteral("1")));
    expected += "[Nuova]\r\nk=1\r\n";
    EXPECT_EQ(Get(), expected);

    ASSERT_TRUE(ini.WriteString(QStringLiteral("other"), QStringLiteral("Nome Server"),
                                QStringLiteral("")));
    expected.replace("Nome Server=other\r\n", "Nome Server=\r\n");
    EXPECT_EQ(Get(), expected);
    // Writing an empty value keeps the key rather than deleting it.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Other"), QStringLiteral("Nome Server")));
}

TEST_F(IniFileTest, LineEndsKeptAsFound) {
    // LF file whose last line has no line end; one CR LF line inside stays so.
    Put("[A]\nx=1\r\ny=2");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("3")));
    // The unfinished "y=2" must gain a line end first, or "z=3" would run on into it.
    EXPECT_EQ(Get(), QByteArray("[A]\nx=1\r\ny=2\nz=3\n"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("B"), QStringLiteral("w"), QStringLiteral("4")));
    EXPECT_EQ(Get(), QByteArray("[A]\nx=1\r\ny=2\nz=3\n[B]\nw=4\n"));

    // With no line end to copy, CR LF is expected, also for the header already there.
    Put("[A]");
    ASSERT_TRUE(ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(Get(), QByteArray("[A]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, NewFileIsCreatedWithCrLf) {
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("CONFIG"), QStringLiteral("Nome Server"),
                                QStringLiteral("srv")));
    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("CONFIG"), QStringLiteral("Porta"), -5));
    EXPECT_EQ(Get(), QByteArray("[CONFIG]\r\nNome Server=srv\r\nPorta=-5\r\n"));
}

TEST_F(IniFileTest, FailedWritesReportFalseAndChangeNothing) {
    // The parent directories don't exist, so the file can't be created.
    IniFile lost(dir.filePath(QStringLiteral("no/such/dir/x.ini")));
    EXPECT_FALSE(lost.WriteString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")));
    EXPECT_FALSE(lost.ErrorString().isEmpty());

    Put(kSample);
    IniFile ini(path);
    // Written out, these would read back as something else: "a=b" would split at its "=", "[x"
    // would resemble a header, ";x" a comment, and the line break in the value would add a key
    // x=1.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"CONFIG", "", "v"},
        {"CONFIG", "  ", "v"},
        {"CONFIG", "a=b", "v"},
        {"CONFIG", "[x", "v"},
        {"CONFIG", ";x", "v"},
        {"CONFIG", "k\nj", "v"},
        {"CONFIG", "k", "line\r\nx=1"},
        {"", "k", "v"},
        {"A]B", "k", "v"},
        {"A\nB", "k", "v"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(ini.WriteString(Q(c.section), Q(c.key), Q(c.value)));
        EXPECT_FALSE(ini.ErrorString().isEmpty());
    }
    EXPECT_EQ(Get(), kSample);
}

TEST_F(IniFileTest, Windows1252Text) {
    Put("[Dati]\r\nCitt\xE0=Perch\xE9 5\x80\r\n");
    IniFile ini(path);
    // Lowercasing gives "città", so the match must ignore case after decoding byte E0 as "à".
    EXPECT_EQ(ini.ReadString(QStringLiteral("dati"), Q("CITTÀ").toLower()), Q("Perché 5€"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Dati"), Q("Città"), Q("l´uomo → x")));
    // The acute accent has a Windows-1252 byte, B4; the arrow has none and becomes "?", yet the
    // write succeeds.
    EXPECT_EQ(Get(), QByteArray("[Dati]\r\nCitt\xE0=l\xB4uomo ? x\r\n"));
}

TEST_F(IniFileTest, IntegersAndBooleans) {
    Put("[N]\r\nhex=0x1F\r\ndollar=$10\r\nneg= -7 \r\nbad=12a\r\nyes=1\r\nno=0\r\nsi=Si\r\n");
    IniFile ini(path);
    const QString n = QStringLiteral("N");
    EXPECT_EQ(ini.ReadInteger(n, QStringLiteral("hex"), 99), 31);
    EXPECT_EQ(ini.ReadInteger(n, QStringLiteral("dollar"), 99), 16);
    EXPECT_EQ(ini.ReadInteger(n, QStringLiteral("neg"), 99), -7);
    // "12a" yields the default, not a partial 12.
    EXPECT_EQ(ini.ReadInteger(n, QStringLiteral("bad"), 99), 99);
    EXPECT_EQ(ini.ReadInteger(n, QStringLiteral("missing"), 99), 99);
    EXPECT_TRUE(ini.ReadBool(n, QStringLiteral("yes"), false));
    EXPECT_FALSE(ini.ReadBool(n, QStringLiteral("no"), true));
    // "Si" isn't taken as a boolean: the result follows whichever default is passed, hence both
    // calls.
    EXPECT_TRUE(ini.ReadBool(n, QStringLiteral("si"), true));
    EXPECT_FALSE(ini.ReadBool(n, QStringLiteral("si"), false));
    ASSERT_TRUE(ini.WriteBool(n, QStringLiteral("no"), true));
    ASSERT_TRUE(ini.WriteBool(n, QStringLiteral("yes"), false));
    EXPECT_EQ(ini.ReadString(n, QStringLiteral("no")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(n, QStringLiteral("yes")), QStringLiteral("0"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
    Put(kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("config"), QStringLiteral("lettera disco server")));
    QByteArray expected = kSample;
    expected.replace("Lettera Disco Server=  \"X:\"  \r\n", "");
    EXPECT_EQ(Get(), expected);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CONFIG"), QStringLiteral("Lettera Disco Server")));

    ASSERT_TRUE(ini.EraseSection(QStringLiteral("config")));
    // The section goes from its header up to the next one, taking the garbage and blank lines
    // along; lines before the header stay.
    EXPECT_EQ(Get(), QByteArray("orphan=1\r\n; comment = not a key\r\n"
                                "  [ Other ]  \r\nNome Server=other\r\n"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("CONFIG")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Nome Server")),
              QStringLiteral("other"));
}

TEST_F(IniFileTest, EveryCallSeesTheFileOnDisk) {
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")));
    // Changes the file behind the object's back; a cached copy would still answer "1", and the
    // next write would put that old value back.
    Put("[S]\r\nk=changed elsewhere\r\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("changed elsewhere"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("j"), QStringLiteral("2")));
    EXPECT_EQ(Get(), QByteArray("[S]\r\nk=changed elsewhere\r\nj=2\r\n"));
}

TEST_F(IniFileTest, WriteKeepsTheFilePermissions) {
    Put("[S]\r\nk=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")));
    // Owner, group and other bits (the "user" bits repeat the owner ones for the caller).
    EXPECT_EQ(QFile::permissions(path) & QFile::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner);
}
