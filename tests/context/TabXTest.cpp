// The working context: its construction on the user database, the current user, the in-memory
// named values, the registration with the host, the per-user INI file, the scripts of forms and
// the calls into other libraries.

#include "ContextFixture.h"

#include "FormHelpers.h"
#include "IBX.h"
#include "IniFile.h"
#include "Library.h"
#include "MemoryData.h"
#include "TabX.h"

#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <dlfcn.h>

#include <map>
#include <utility>

namespace {

using TabXTest = ContextFixture;

// The server dialog of the location routine, answered with Cancel.
int Annulla(QDialog* d) {
    d->findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
    return d->result();
}

// Turns the type numbers of the Firebird system tables into SQL names. Type 37 with length 15
// gives VARCHAR(15), and type 261 with sub type 0 gives plain BLOB. A type not listed shows its
// number, so a failed comparison says what was found.
QString Tipo(int tipo, int subTipo, int lunghezza) {
    switch (tipo) {
    case 7:
        return QStringLiteral("SMALLINT");
    case 8:
        return QStringLiteral("INTEGER");
    case 12:
        return QStringLiteral("DATE");
    case 37:
        return QStringLiteral("VARCHAR(%1)").arg(lunghezza);
    case 261:
        return subTipo == 0 ? QStringLiteral("BLOB")
                            : QStringLiteral("BLOB SUB_TYPE %1").arg(subTipo);
    default:
        return QStringLiteral("tipo %1").arg(tipo);
    }
}

// The columns of a table of the user database as "NAME TYPE[ NOT NULL]", in table order.
QStringList Colonne(const DbFile& db, const QString& tabella) {
    QStringList out;
    for (const QVariantList& r :
         db.Rows(QStringLiteral(
                     "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
                     "COALESCE(F.RDB$FIELD_SUB_TYPE, 0), COALESCE(F.RDB$CHARACTER_LENGTH, 0), "
                     "COALESCE(RF.RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS RF "
                     "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                     "WHERE RF.RDB$RELATION_NAME = :T ORDER BY RF.RDB$FIELD_POSITION"),
                 {tabella}))
        out << r[0].toString() + QLatin1Char(' ') + Tipo(r[1].toInt(), r[2].toInt(), r[3].toInt()) +
                   (r[4].toInt() ? QStringLiteral(" NOT NULL") : QString());
    return out;
}

// The primary key as "CONSTRAINT (FIELD,FIELD,...)".
QString ChiavePrimaria(const DbFile& db, const QString& tabella) {
    QString nome;
    QStringList campi;
    for (const QVariantList& r :
         db.Rows(QStringLiteral("SELECT TRIM(RC.RDB$CONSTRAINT_NAME), TRIM(S.RDB$FIELD_NAME) "
                                "FROM RDB$RELATION_CONSTRAINTS RC JOIN RDB$INDEX_SEGMENTS S "
                                "ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                                "WHERE RC.RDB$RELATION_NAME = :T "
                                "AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                "ORDER BY S.RDB$FIELD_POSITION"),
                 {tabella})) {
        nome = r[0].toString();
        campi << r[1].toString();
    }
    return nome + QStringLiteral(" (") + campi.join(QLatin1Char(',')) + QLatin1Char(')');
}

// --- construction

TEST_F(TabXTest, CreatesTheScriptTableOnceWithItsDefinition) {
    AddUser(1, QStringLiteral("mario"), QStringLiteral("ACME"));
    // Establishes that the table is missing, so that its later presence is the work of the
    // context.
    ASSERT_TRUE(Colonne(UserDb(), QStringLiteral("TABSCRIPT")).isEmpty());
    {
        // The inner block destroys the first context before the second opening is tried.
        auto ctx = NewContext(1, false);
        EXPECT_TRUE(ctx->DatabaseUtentiAperto());
        EXPECT_EQ(ctx->FileVerde, Home() + QStringLiteral("Grafica/Verde.bmp"));
        EXPECT_EQ(ctx->FileRosso, Home() + QStringLiteral("Grafica/Rosso.bmp"));
    }
    // The order counts as well, because Colonne sorts by field position.
    const QStringList attese = {
        QStringLiteral("PROGETTO VARCHAR(15) NOT NULL"),
        QStringLiteral("SCRIPTFORM VARCHAR(15) NOT NULL"),
        QStringLiteral("CONTESTO SMALLINT NOT NULL"),
        QStringLiteral("UTENTE VARCHAR(15) NOT NULL"),
        QStringLiteral("DESCRIZIONESITUAZIONE BLOB"),
        QStringLiteral("SCRIPT BLOB"),
        QStringLiteral("MODIFICATODAUTENTE SMALLINT"),
        QStringLiteral("DATAULTIMAMODIFICA DATE"),
        QStringLiteral("STATUS SMALLINT"),
    };
    EXPECT_EQ(Colonne(UserDb(), QStringLiteral("TABSCRIPT")), attese);
    EXPECT_EQ(ChiavePrimaria(UserDb(), QStringLiteral("TABSCRIPT")),
              QStringLiteral("PUXTAB_CHIAVEPRIMARIA (PROGETTO,SCRIPTFORM,CONTESTO,UTENTE)"));

    // A second opening finds the table and keeps it with its rows.
    UserDb().Exec(QStringLiteral("INSERT INTO TABSCRIPT (PROGETTO, SCRIPTFORM, CONTESTO, UTENTE, "
                                 "SCRIPT) VALUES ('530', 'Lanci', 1, '1', 'tenuto')"));
    { auto ctx = NewContext(1, false); }
    EXPECT_EQ(Colonne(UserDb(), QStringLiteral("TABSCRIPT")), attese);
    EXPECT_EQ(UserDb().Scalar(QStringLiteral("SELECT SCRIPT FROM TABSCRIPT")).toByteArray(),
              QByteArray("tenuto"));
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(TabXTest, LeavesAScriptTableOfAnotherShapeAlone) {
    // A table with the right name and the wrong columns: the context must neither alter nor
    // replace it, nor report anything.
    UserDb().Exec(QStringLiteral("CREATE TABLE TABSCRIPT (X INTEGER)"));
    auto ctx = NewContext(1, false);
    EXPECT_EQ(Colonne(UserDb(), QStringLiteral("TABSCRIPT")),
              QStringList{QStringLiteral("X INTEGER")});
    EXPECT_TRUE(Messages().Empty());
}

TEST_F(TabXTest, AUserDatabaseThatCannotBeMadeIsReportedAndItsReadsFail) {
    // A base directory whose "user" is a regular file: no folder, no database can be made there.
    const QString home = Home() + QStringLiteral("altra/");
    ASSERT_TRUE(QDir().mkpath(home));
    QFile file(home + QStringLiteral("user"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The base directory has to be changed before the context is built, because the constructor is
    // what opens the user database.
    env_.Set("VERDIX_HOME", home.toUtf8());

    // Installed before the constructor runs, since the server dialog appears during construction
    // and would otherwise wait for an answer.
    ModalHook annulla(Annulla);
    TTabXForm ctx;
    EXPECT_FALSE(ctx.DatabaseUtentiAperto());
    EXPECT_EQ(annulla.Calls(), 1);
    // The order shows the path of the failure: no dati.ini is found, the open or create fails, and
    // lastly the constructor reports the user database as unavailable.
    EXPECT_EQ(MessageTexts(), (QStringList{QStringLiteral("Non trovato dati.ini"),
                                           QStringLiteral("Apertura / creazione del database non "
                                                          "riuscita!"),
                                           QStringLiteral("Errore inizializzazione database "
                                                          "utenti")}));
    EXPECT_EQ(Messages().Last().type, MsgType::Error);
    // Construction survives the failure, but a later read of a user raises the database error
    // instead of returning an empty user.
    EXPECT_THROW(ctx.SetUserPerNum(1), EIBError);
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("user")).isFile());
}

TEST_F(TabXTest, ConnectionsOpenTheDatabaseNamedInMemory) {
    auto ctx = NewContext(1, false);
    // The arguments are type, name, number, text, date, memo, two levels and user. The text,
    // fourth in line, is what the connections use as the path.
    ctx->Inserisci("SFT", "Archivio", "", Archive().Path(), "", "", "", "", "");
    ctx->Inserisci("SFT", "Altro", "", Home() + QStringLiteral("altro\\secondo.fdb"), "", "", "",
                   "", "");
    QDir().mkpath(Home() + QStringLiteral("altro"));
    // Pairs a connection method with the database member it should open, so that one loop covers
    // numbers 2 to 5.
    struct Caso {
        bool (TTabXForm::*connetti)(const QString&);
        TIBDatabase* TTabXForm::*db;
    };
    const Caso casi[] = {{&TTabXForm::ConnettiDatabase2, &TTabXForm::IBDatabase2},
                         {&TTabXForm::ConnettiDatabase3, &TTabXForm::IBDatabase3},
                         {&TTabXForm::ConnettiDatabase4, &TTabXForm::IBDatabase4},
                         {&TTabXForm::ConnettiDatabase5, &TTabXForm::IBDatabase5}};
    EXPECT_TRUE(ctx->ConnettiDatabase1(QStringLiteral("Archivio")));
    EXPECT_TRUE(ctx->IBDatabase1->Connected());
    for (const Caso& c : casi) {
        // The smart pointer is dereferenced first so that .* can apply the member pointer to the
        // context itself.
        EXPECT_TRUE(((*ctx).*c.connetti)(QStringLiteral("Archivio")));
        EXPECT_TRUE(((*ctx).*c.db)->Connected());
        EXPECT_EQ(((*ctx).*c.db)->DatabaseName, Archive().Path());
    }
    // A path of a database not made yet: it is created there.
    EXPECT_TRUE(ctx->ConnettiDatabase0(Home() + QStringLiteral("altro\\secondo.fdb")));
    // ConnettiDatabase0 takes a path where the others take a name, and it works on IBDatabase1,
    // which moves here from the archive to the new file. Backslashes in the path are turned into
    // slashes.
    EXPECT_EQ(ctx->IBDatabase1->DatabaseName, Home() + QStringLiteral("altro/secondo.fdb"));
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Effettuata creazione data base")});

    // No such entry: nothing is attempted.
    Messages().Clear();
    // The dialog is hooked even though none is expected, so the count of 0 below can prove that
    // the location routine was not reached.
    ModalHook annulla(Annulla);
    EXPECT_FALSE(ctx->ConnettiDatabase2(QStringLiteral("Manca")));
    EXPECT_FALSE(ctx->IBDatabase2->Connected());
    EXPECT_EQ(annulla.Calls(), 0);
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Errore apertura archivio")});
    EXPECT_EQ(Messages().Last().type, MsgType::Error);

    // A place where no database can be: the location routine asks for a server, then the
    // connection says it failed.
    QFile blocco(Home() + QStringLiteral("blocco"));
    ASSERT_TRUE(blocco.open(QIODevice::WriteOnly));
    blocco.close();
    Messages().Clear();
    EXPECT_FALSE(ctx->ConnettiDatabase0(Home() + QStringLiteral("blocco/archivio.fdb")));
    // The same hook as before: it stood at 0 after the missing name, so this call accounts for the
    // one dialog.
    EXPECT_EQ(annulla.Calls(), 1);
    EXPECT_EQ(MessageTexts(),
              (QStringList{QStringLiteral("Non trovato dati.ini"),
                           QStringLiteral("Apertura / creazione del database non riuscita!"),
                           QStringLiteral("Errore apertura archivio")}));
}

// --- current user

TEST_F(TabXTest, UsersAreReadByNumberAndByName) {
    // Rows in the order the host would have them; two users share the name "mario".
    AddUser(4, QStringLiteral("anna"), QStringLiteral("ACME"));
    AddUser(1, QStringLiteral("mario"), QStringLiteral("ACME"), QStringLiteral("Segreto"), 7);
    AddUser(2, QStringLiteral("luigi"), QStringLiteral("BETA"));
    AddUser(3, QStringLiteral("mario"), QStringLiteral("ALTRA"), QStringLiteral("Altro"), 3);
    AddUser(5, QStringLiteral("d'Angelo"), QStringLiteral("GAMMA"), QStringLiteral("p'w"));
    // An empty password is a different case from luigi's, where no password is stored; both are
    // checked below.
    UserDb().Exec(QStringLiteral("UPDATE UTENTI SET PWDUTENTE = '' WHERE CODICE = 4"));

    auto ctx = NewContext(3, false);
    EXPECT_EQ(ctx->GetNumUser(), 3);
    EXPECT_EQ(ctx->GetNomeUser(), QStringLiteral("mario"));
    // User 3 belongs to ALTRA, yet the company is ACME: it is looked up by name, and the first
    // "mario" is user 1.
    EXPECT_EQ(ctx->Ditta, QStringLiteral("ACME")); // the first row of that name
    EXPECT_EQ(ctx->NumUserPerNome(QStringLiteral("mario")), 1);
    EXPECT_EQ(ctx->NumUserPerNome(QStringLiteral("nessuno")), 0);
    EXPECT_EQ(ctx->DecodificaNomeUser(2), QStringLiteral("luigi"));
    EXPECT_EQ(ctx->DecodificaNomeUser(99), QString());

    // The apostrophe would end the literal early in a statement that pasted the name in unescaped.
    ctx->SetUserPerNome(QStringLiteral("d'Angelo"));
    EXPECT_EQ(ctx->NumUser, 5);
    EXPECT_EQ(ctx->Ditta, QStringLiteral("GAMMA"));
    // An unknown number does not keep the previous user: both name and company become empty.
    ctx->SetUserPerNum(99);
    EXPECT_EQ(ctx->NomeUser, QString());
    EXPECT_EQ(ctx->Ditta, QString());

    QStringList lista{QStringLiteral("prima")};
    ctx->CaricaUser(lista);
    // The names are appended to what the list already holds and come in code order, with "mario"
    // appearing twice.
    EXPECT_EQ(lista, (QStringList{"prima", "mario", "luigi", "mario", "anna", "d'Angelo"}));

    struct Caso {
        const char* nome;
        const char* password;
        bool attesa;
    };
    // The comparison is case sensitive. Where no password or an empty one is stored, whatever is
    // typed passes, while an unknown user is refused even with an empty password.
    const Caso casi[] = {
        {"mario", "Segreto", true},   {"mario", "segreto", false}, {"mario", "", false},
        {"mario", "Altro", false},    // the second "mario" is not looked at
        {"luigi", "qualsiasi", true}, // no password stored
        {"anna", "qualsiasi", true},  // an empty password stored
        {"d'Angelo", "p'w", true},    {"nessuno", "", false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(
            ctx->VerificaPasswordUser(QString::fromUtf8(c.nome), QString::fromUtf8(c.password)),
            c.attesa)
            << c.nome << " / " << c.password;

    // The profile follows the current user, so that is set first. User 2, added without a profile,
    // and the unknown user 99 both give 0.
    for (auto [utente, profilo] : {std::pair{1, 7}, std::pair{2, 0}, std::pair{99, 0}}) {
        ctx->SetUserPerNum(utente);
        EXPECT_EQ(ctx->ProfiloSicurezzaUtente(), profilo) << utente;
    }
}

TEST_F(TabXTest, TheCompanyIsReadAfterRestartingTheUserTransaction) {
    AddUser(2, QStringLiteral("luigi"), QStringLiteral("BETA"));
    auto ctx = NewContext(2, false);
    ASSERT_EQ(ctx->Ditta, QStringLiteral("BETA"));
    ASSERT_EQ(ctx->NomeUserPerNum(2), QStringLiteral("luigi")); // the transaction is running
    // The change is made outside the context while its own transaction is running. A read that
    // stayed in an old snapshot would still answer BETA.
    UserDb().Exec(QStringLiteral("UPDATE UTENTI SET DITTA = 'NUOVA' WHERE CODICE = 2"));
    EXPECT_EQ(ctx->DittaUserPerNome(QStringLiteral("luigi")), QStringLiteral("NUOVA"));
}

// --- in-memory values

TEST_F(TabXTest, NamedValuesInMemory) {
    auto ctx = NewContext(1, false);
    TRxMemoryData& m = *ctx->MemTabX;
    // Reads from the current record, so the cursor must be placed with First or Locate beforehand.
    auto campo = [&](const char* nome) { return m.FieldByName(QLatin1String(nome))->Value(); };

    EXPECT_EQ(ctx->GetV(QStringLiteral("Archivio")), QString());
    EXPECT_EQ(ctx->GetM(QStringLiteral("Archivio")), QString());
    // Setting a name that does not exist returns false and adds no record; entries are created
    // through Inserisci.
    EXPECT_FALSE(ctx->SetV(QStringLiteral("Archivio"), QStringLiteral("x")));
    EXPECT_FALSE(ctx->SetM(QStringLiteral("Archivio"), QStringLiteral("x")));
    EXPECT_EQ(m.RecordCount(), 0);

    // Same type, name and user: one entry with the second call's values, empties as nulls.
    ctx->Inserisci("SFT", "Archivio", "12", "/a/b.fdb", "31/12/2023", "m1", "1", "2", "");
    // The first call filled the number, date, memo and levels. The second passes them empty and
    // they must become null, so the old values are replaced rather than merged.
    ctx->Inserisci("SFT", "Archivio", "", "/c/d.fdb", "", "", "", "", "");
    ASSERT_EQ(m.RecordCount(), 1);
    EXPECT_EQ(ctx->GetV(QStringLiteral("Archivio")), QStringLiteral("/c/d.fdb"));
    // Puts the cursor on the single entry before campo reads it.
    m.First();
    for (const char* nullo : {"Numero", "Data", "Memo", "Livello1", "Livello2", "Utente"})
        EXPECT_TRUE(campo(nullo).isNull()) << nullo;

    // Another type and user, then the same type with another user: three entries, read by name
    // from the first.
    ctx->Inserisci("TBX", "Archivio", "7", "altro", "01/02/2024", "memo", "3", "4", "5");
    ctx->Inserisci("SFT", "Archivio", "", "terzo", "", "", "", "", "5");
    ASSERT_EQ(m.RecordCount(), 3);
    // Three entries now share the name. GetV looks at the name alone and returns the text of the
    // first.
    EXPECT_EQ(ctx->GetV(QStringLiteral("Archivio")), QStringLiteral("/c/d.fdb"));
    ASSERT_TRUE(m.Locate(QStringLiteral("Tipo"), QStringLiteral("TBX")));
    EXPECT_EQ(campo("Numero"), QVariant(qlonglong(7)));
    EXPECT_EQ(campo("Testo"), QVariant(QStringLiteral("altro")));
    // The date text is read as day, month, year: "01/02/2024" is 1 February, not 2 January.
    EXPECT_EQ(campo("Data"), QVariant(QDate(2024, 2, 1)));
    EXPECT_EQ(campo("Memo"), QVariant(QStringLiteral("memo")));
    EXPECT_EQ(campo("Livello1").toInt(), 3);
    EXPECT_EQ(campo("Livello2").toInt(), 4);
    EXPECT_EQ(campo("Utente").toInt(), 5);

    // The setters choose their entry as the getters do, by name from the first, so "/c/d.fdb"
    // becomes "nuovo".
    EXPECT_TRUE(ctx->SetV(QStringLiteral("Archivio"), QStringLiteral("nuovo")));
    EXPECT_TRUE(ctx->SetM(QStringLiteral("Archivio"), QStringLiteral("nota")));
    EXPECT_EQ(ctx->GetV(QStringLiteral("Archivio")), QStringLiteral("nuovo"));
    EXPECT_EQ(ctx->GetM(QStringLiteral("Archivio")), QStringLiteral("nota"));
    ASSERT_TRUE(m.Locate(QStringLiteral("Testo"), QStringLiteral("terzo"))); // untouched
    EXPECT_EQ(ctx->GetV(QStringLiteral("archivio")), QString());             // names exact

    // A closed table is opened again by the next insertion.
    m.Close();
    ctx->Inserisci("SFT", "BinDir", "", "/bin/", "", "", "", "", "");
    EXPECT_TRUE(m.Active());
    EXPECT_EQ(ctx->GetV(QStringLiteral("BinDir")), QStringLiteral("/bin/"));
}

// --- registration with the host

TEST_F(TabXTest, TheWindowHandleIsWrittenIntoTheHostsRow) {
    UserDb().Exec(QStringLiteral("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA, HANDLEFINESTRA) VALUES "
                                 "(5, NULL)"));
    UserDb().Exec(QStringLiteral("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA, HANDLEFINESTRA) VALUES "
                                 "(6, 'vecchio')"));
    // Reads the table afresh at each call, ordered so that it can be compared with a fixed list.
    auto righe = [&] {
        return UserDb().Rows(QStringLiteral(
            "SELECT IDFINESTRA, HANDLEFINESTRA FROM ZOVRILOGFUNZ ORDER BY IDFINESTRA"));
    };
    // The handle is stored as text. The value is negative and too large for 32 bits, so a
    // narrowing or a loss of sign on the way would show.
    const std::vector<QVariantList> attese = {{5, QStringLiteral("-1234567890123")},
                                              {6, QStringLiteral("vecchio")}};
    auto ctx = NewContext(1, false);
    EXPECT_TRUE(ctx->ScritturaHandleDiApertura(5, -1234567890123));
    EXPECT_EQ(righe(), attese);
    // The result says that the statement ran, not that a row was found: an unknown opening still
    // returns true and changes nothing.
    EXPECT_TRUE(ctx->ScritturaHandleDiApertura(77, 99)); // no row of that opening
    EXPECT_EQ(righe(), attese);
    // With the user database closed the write returns false, without a message and without an
    // exception.
    ctx->IBDatabaseUser->Close();
    EXPECT_FALSE(ctx->ScritturaHandleDiApertura(6, 1));
    EXPECT_EQ(righe(), attese);
    EXPECT_TRUE(Messages().Empty());
}

// --- per-user INI file

TEST_F(TabXTest, SettingsGoToTheUsersIniFile) {
    AddUser(1, QStringLiteral("mario"), QStringLiteral("ACME"));
    auto ctx = NewContext(1, false);
    // Two keys go into the same section, to show that the second write keeps the first and that
    // they stay in order.
    ctx->SettaFileIni(QStringLiteral("Griglia"), QStringLiteral("Larghezza"),
                      QStringLiteral("120"));
    ctx->SettaFileIni(QStringLiteral("Griglia"), QStringLiteral("Colore"), QStringLiteral("rosso"));
    // The file name joins the number and name of the current user, here "1" and "mario", so each
    // user has settings of their own.
    const QString file = Home() + QStringLiteral("DEZIRAZ/USERCFG/1 mario.INI");
    ASSERT_TRUE(QFileInfo::exists(file));
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Griglia")),
              (QStringList{QStringLiteral("Larghezza=120"), QStringLiteral("Colore=rosso")}));
}

// --- scripts of forms

TEST_F(TabXTest, ScriptsOfFormsAreWrittenOnlyWhenMissingEmptyOrForced) {
    AddUser(1, QStringLiteral("mario"), QStringLiteral("ACME"));
    { auto crea = NewContext(1, false); } // makes the table
    const QDate vecchia(2000, 1, 1);
    // An entry with a null script, one with text, and one for the same form under another user,
    // which must stay as it is throughout.
    for (const char* riga : {"('530', 'Vuoto', 1, '1', NULL)", "('530', 'Fisso', 1, '1', 'tenuto')",
                             "('530', 'Fisso', 1, '2', 'altro utente')"})
        UserDb().Exec(
            QStringLiteral("INSERT INTO TABSCRIPT (PROGETTO, SCRIPTFORM, CONTESTO, UTENTE, "
                           "SCRIPT) VALUES ") +
            QLatin1String(riga));
    // Dating the rows back makes a write visible: a row touched by the context carries today's
    // date, an untouched one keeps 2000-01-01.
    UserDb().Exec(QStringLiteral("UPDATE TABSCRIPT SET DATAULTIMAMODIFICA = '2000-01-01'"));

    // "SCRIPTFORM/UTENTE" -> script and whether it was written today.
    using Stato = std::map<QString, std::pair<QString, bool>>;
    // Collects the whole table rather than the row under test, so a write to a wrong row fails the
    // comparison too. A null script reads as an empty string.
    auto stato = [&] {
        Stato s;
        for (const QVariantList& r : UserDb().Rows(QStringLiteral(
                 "SELECT SCRIPTFORM, UTENTE, SCRIPT, DATAULTIMAMODIFICA, "
                 "DESCRIZIONESITUAZIONE, MODIFICATODAUTENTE, STATUS FROM TABSCRIPT"))) {
            // The description, the modifying user and the status are not filled in by these
            // writes.
            EXPECT_TRUE(r[4].isNull() && r[5].isNull() && r[6].isNull());
            s[r[0].toString() + QLatin1Char('/') + r[1].toString()] = {
                QString::fromLatin1(r[2].toByteArray()), r[3].toDate() == QDate::currentDate()};
            // Any third date would be hidden by the bool in the map, so it is checked here.
            EXPECT_TRUE(r[3].toDate() == QDate::currentDate() || r[3].toDate() == vecchia);
        }
        return s;
    };
    // The expected state is that of the whole table after the step, and it builds on the steps
    // before it.
    struct Passo {
        const char* scriptform;
        const char* script;
        const char* forza;
        Stato atteso;
    };
    // In order: a missing row is inserted; the same row, now filled, ignores "due"; the null
    // script is filled; "tenuto" survives an empty force flag; "1" replaces it with "forzato". The
    // quotes in "uno 'primo'" also check that script text reaches the table intact.
    const Passo passi[] = {
        {"Nuovo",
         "uno 'primo'",
         "0",
         {{"Nuovo/1", {"uno 'primo'", true}},
          {"Vuoto/1", {"", false}},
          {"Fisso/1", {"tenuto", false}},
          {"Fisso/2", {"altro utente", false}}}},
        {"Nuovo",
         "due",
         "0",
         {{"Nuovo/1", {"uno 'primo'", true}},
          {"Vuoto/1", {"", false}},
          {"Fisso/1", {"tenuto", false}},
          {"Fisso/2", {"altro utente", false}}}},
        {"Vuoto",
         "riempito",
         "0",
         {{"Nuovo/1", {"uno 'primo'", true}},
          {"Vuoto/1", {"riempito", true}},
          {"Fisso/1", {"tenuto", false}},
          {"Fisso/2", {"altro utente", false}}}},
        {"Fisso",
         "ignorato",
         "", // not forced
         {{"Nuovo/1", {"uno 'primo'", true}},
          {"Vuoto/1", {"riempito", true}},
          {"Fisso/1", {"tenuto", false}},
          {"Fisso/2", {"altro utente", false}}}},
        {"Fisso",
         "forzato",
         "1",
         {{"Nuovo/1", {"uno 'primo'", true}},
          {"Vuoto/1", {"riempito", true}},
          {"Fisso/1", {"forzato", true}},
          {"Fisso/2", {"altro utente", false}}}},
    };
    // A single context serves all the steps, so a later one also shows that earlier writes are
    // taken into account.
    auto ctx = NewContext(1, false);
    for (const Passo& p : passi) {
        ctx->IniScriptForm(QStringLiteral("530"), QLatin1String(p.scriptform), QStringLiteral("1"),
                           QStringLiteral("1"), QLatin1String(p.script), QLatin1String(p.forza));
        EXPECT_EQ(stato(), p.atteso) << p.scriptform << " " << p.script;
    }
}

// --- other libraries

class LibrerieTest : public ContextFixture {
protected:
    // The test library copied into the base directory as `file`.
    QString Copia(const QString& file) {
        const QString dest = Home() + file;
        // QFile::copy does not overwrite, so the destination must not exist yet.
        EXPECT_TRUE(QFile::copy(QStringLiteral(VX_LIBRERIA_PROVA), dest));
        return dest;
    }
    static bool Caricata(const QString& path) {
        // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking
        // does not load it. A successful call still adds a reference, which dlclose gives back.
        void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
};

TEST_F(LibrerieTest, AFunctionOfALibraryIsCalledWithItsArgumentAndTheLibraryStaysLoaded) {
    const QString file = Copia(QStringLiteral("libVxProva.so"));
    auto ctx = NewContext(1, false);
    // The Windows style name "VxProva.dll" has to lead to libVxProva.so in the base directory.
    ctx->AvviaFunzXDll(QStringLiteral("VxProva.dll"), QStringLiteral("VxProvaAvvia"), -42);
    // To be checked before LoadFile below, which would load the library itself and make the answer
    // meaningless.
    ASSERT_TRUE(Caricata(file));
    // Loading a file that is already resident gives the same instance, so its counters reflect the
    // call made by the context.
    auto lib = TLibrary::LoadFile(file);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->Function<int32_t (*)()>("VxProvaChiamate")(), 1);
    EXPECT_EQ(lib->Function<int32_t (*)()>("VxProvaArgomento")(), -42);

    ctx->AvviaFunzXDll(QStringLiteral("VxProva.dll"), QStringLiteral("Mancante"), 1);
    ctx->AvviaFunzXDll(QStringLiteral("Nessuna.dll"), QStringLiteral("VxProvaAvvia"), 1);
    // Neither the missing function nor the missing library led to a call: the count is still 1,
    // and no message was shown.
    EXPECT_EQ(lib->Function<int32_t (*)()>("VxProvaChiamate")(), 1);
    EXPECT_TRUE(Messages().Empty());
}

TEST_F(LibrerieTest, ADatasetIsHandedToThePrintLibraryByItsKind) {
    const QString file = Copia(QStringLiteral("libPamber.so"));
    auto ctx = NewContext(1, false);
    // Both entries must exist beforehand, because SetV returns false for an unknown name and does
    // not create it.
    ctx->Inserisci("SFT", "TitoloStampa", "", "", "", "", "", "", "");
    ctx->Inserisci("SFT", "NomeReport", "", "", "", "", "", "", "");

    // Loaded for the call and unloaded after it.
    TRxMemoryData memoria;
    ctx->LanciaStampaConDll(QStringLiteral("Clienti"), QStringLiteral("clienti.lst"), &memoria);
    // Unlike AvviaFunzXDll, the print call releases its library. What the library recorded is lost
    // with it, so this first call can be judged only by the named values.
    EXPECT_FALSE(Caricata(file));
    EXPECT_EQ(ctx->GetV(QStringLiteral("TitoloStampa")), QStringLiteral("Clienti"));
    EXPECT_EQ(ctx->GetV(QStringLiteral("NomeReport")), QStringLiteral("clienti.lst"));

    // With the library held, what it was given can be read back.
    auto lib = TLibrary::LoadFile(file);
    ASSERT_TRUE(lib);
    auto funzione = [&] {
        return QString::fromLatin1(lib->Function<const char* (*)()>("VxProvaFunzione")());
    };
    auto dataset = [&] { return lib->Function<void* (*)()>("VxProvaDataSet")(); };
    auto contesto = [&] { return lib->Function<void* (*)()>("VxProvaContesto")(); };
    TIBQuery query;
    ctx->LanciaStampaConDll(QStringLiteral("Lanci"), QStringLiteral("lanci.lst"), &query);
    // The class of the dataset decides the entry point: a TIBQuery goes to ShowPamber11FormD, a
    // TRxMemoryData to ShowPamber11MemFormD.
    EXPECT_EQ(funzione(), QStringLiteral("ShowPamber11FormD"));
    EXPECT_EQ(dataset(), static_cast<void*>(&query));
    // The library receives the context itself along with the dataset.
    EXPECT_EQ(contesto(), static_cast<void*>(ctx.get()));
    ctx->LanciaStampaConDll(QStringLiteral("Memoria"), QStringLiteral("m.lst"), &memoria);
    EXPECT_EQ(funzione(), QStringLiteral("ShowPamber11MemFormD"));
    EXPECT_EQ(dataset(), static_cast<void*>(&memoria));
    EXPECT_EQ(lib->Function<int32_t (*)()>("VxProvaChiamate")(), 2); // since it was held
    EXPECT_TRUE(Messages().Empty());

    // Tells the test library to fail from now on, so the next print call takes the error path.
    lib->Function<void (*)(int32_t)>("VxProvaErrore")(1);
    ctx->LanciaStampaConDll(QStringLiteral("Errore"), QStringLiteral("e.lst"), &query);
    ASSERT_EQ(Messages().Count(), 1);
    EXPECT_EQ(Messages().Last().text,
              QStringLiteral("Errore nell'accesso alla DLL Pamber delle stampe"));
    EXPECT_EQ(Messages().Last().type, MsgType::Error);

    // Without the library nothing is called and nothing is said; the names are set all the same.
    ASSERT_TRUE(QFile::remove(file));
    Messages().Clear();
    ctx->LanciaStampaConDll(QStringLiteral("Senza"), QStringLiteral("s.lst"), &query);
    // Two calls succeeded and one failed after reaching the library, which makes 3. The call
    // without the file adds nothing, although the library is still resident.
    EXPECT_EQ(lib->Function<int32_t (*)()>("VxProvaChiamate")(), 3);
    EXPECT_EQ(ctx->GetV(QStringLiteral("TitoloStampa")), QStringLiteral("Senza"));
    EXPECT_TRUE(Messages().Empty());
}

} // namespace
