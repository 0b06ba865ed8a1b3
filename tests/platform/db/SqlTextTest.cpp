// Statement text handling that needs no connection.

#include "SqlText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using sqltext::ParseParameters;
using sqltext::SplitScript;

// Checks the two text passes that run on SQL before it reaches a server: replacing named
// parameters by question marks, and cutting a script into statements. Both have to recognise
// quoted strings, quoted identifiers and comments, because a colon or semicolon inside them is
// plain text. Each test compares the complete result with a literal expectation.
TEST(SqlText, ParametersOutsideQuotesAndCommentsBecomeMarkers) {
    struct Case {
        const char* sql;
        const char* text;
        QStringList names;
        // One entry for each question mark in the text, holding an index into names, or -1 for a
        // question mark that was already in the source. {-1, 0} thus means that only the second
        // marker takes a named value.
        std::vector<int> markers;
    };
    // A name keeps the spelling of its first use. A colon followed by a digit starts no parameter,
    // so 10:30 and :1 stay as they are.
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b",
         "SELECT * FROM T WHERE A = ? AND B = ?",
         {"A", "b"},
         {0, 1}},
        // The same name twice is one parameter bound in two places, whatever its case.
        {"UPDATE T SET X = :X WHERE X <> :x OR Y = :OLD_X",
         "UPDATE T SET X = ? WHERE X <> ? OR Y = ?",
         {"X", "OLD_X"},
         {0, 0, 1}},
        {"SELECT ':A', \"B:C\" FROM T WHERE D = 'it''s :no' AND E = :E",
         "SELECT ':A', \"B:C\" FROM T WHERE D = 'it''s :no' AND E = ?",
         {"E"},
         {0}},
        {"SELECT 1 -- :A\nFROM T /* :B */ WHERE C = :C",
         "SELECT 1 -- :A\nFROM T /* :B */ WHERE C = ?",
         {"C"},
         {0}},
        {"SELECT ? FROM T WHERE A = :A", "SELECT ? FROM T WHERE A = ?", {"A"}, {-1, 0}},
        {"SELECT 10:30, :1 FROM T", "SELECT 10:30, :1 FROM T", {}, {}},
    };
    for (const Case& c : cases) {
        const auto p = ParseParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.text, QString::fromUtf8(c.text)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
        EXPECT_EQ(p.markers, c.markers) << c.sql;
    }
}

// SET TERM changes the terminator and yields no statement itself; each one is closed by the
// terminator in force before it. Comments between statements are dropped, a lone semicolon gives
// no entry, and the last statement counts even without a terminator.
TEST(SqlText, ScriptSplitsOnTerminatorsOutsideQuotesAndComments) {
    const QString script = QStringLiteral(R"(
-- a comment; with a semicolon
CREATE TABLE A (X VARCHAR(10));
/* block; comment */
INSERT INTO A VALUES ('x;y');
INSERT INTO "WEIRD;NAME" VALUES (1);
;
SET TERM ^ ;
CREATE TRIGGER T FOR A BEFORE INSERT AS
BEGIN
  NEW.X = 'a;b';
END^
SET TERM ; ^
COMMIT;
SELECT 1 FROM RDB$DATABASE)");
    const QStringList expected{
        QStringLiteral("CREATE TABLE A (X VARCHAR(10))"),
        QStringLiteral("INSERT INTO A VALUES ('x;y')"),
        QStringLiteral("INSERT INTO \"WEIRD;NAME\" VALUES (1)"),
        QStringLiteral("CREATE TRIGGER T FOR A BEFORE INSERT AS\nBEGIN\n  NEW.X = 'a;b';\nEND"),
        QStringLiteral("COMMIT"),
        QStringLiteral("SELECT 1 FROM RDB$DATABASE"),
    };
    EXPECT_EQ(SplitScript(script), expected);
}

// Empty pieces between terminators are dropped too, so the result is an empty list and not a list
// of empty strings.
TEST(SqlText, ScriptWithOnlyCommentsHasNoStatements) {
    EXPECT_TRUE(SplitScript(QStringLiteral("-- nothing\n/* at all; */\n ; ;")).isEmpty());
}
