// The parameter stores of the working context: the user parameters with their digest in the user
// database, the archive values by name and by project and situation, their copy into memory, and
// the fallback INI file.

#include "ContextFixture.h"

#include "IBX.h"
#include "MemoryData.h"
#include "TabX.h"

#include <QDate>
#include <QDir>

#include <memory>

namespace {

// Stands where the archive stores an apostrophe: "l'uno" is kept as "l´uno". The user parameters
// keep their apostrophes, so only the archive tests build expected texts with it.
const QString kApostrofo = QString(QChar(0x00B4));
// Closes a quoted text and adds a second statement. Spliced into SQL it would empty TABX, so the
// rows counted after writing it show that it went in as plain text.
const QString kIniezione = QStringLiteral("x'); DELETE FROM TABX; --");

// Two users of one company and a context for the first. The helpers read and write the two
// databases directly instead of through the context, so a check does not rely on the code it
// checks.
class ParametriTest : public ContextFixture {
protected:
    // The users must exist before a context is made for one of them. A failed ASSERT here also
    // keeps the test body from running, so no test goes on without the archive connection.
    void SetUp() override {
        ContextFixture::SetUp();
        AddUser(1, QStringLiteral("mario"), QStringLiteral("ACME"));
        AddUser(2, QStringLiteral("luigi"), QStringLiteral("ACME"));
        ctx_ = NewContext(1);
        ASSERT_TRUE(ctx_->IBDatabase1->Connected());
    }
    // The context goes first, while what the base fixture set up still exists. Left to the
    // destructor, it would outlive the base TearDown.
    void TearDown() override {
        ctx_.reset();
        ContextFixture::TearDown();
    }

    // The user's rows of TABDORVANE as "SECTION|NAME|VALUE|PROGRESSIVE" ("<null>" for nulls), in
    // order of PROGRESSIVO.
    QStringList Parametri(int utente) const {
        QStringList out;
        // PARAMETRO settles ties between equal numbers. Rows without a number sort first, which
        // the expected list of user 3 in the numbering test relies on.
        for (const QVariantList& r : UserDb().Rows(
                 QStringLiteral("SELECT INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO FROM "
                                "TABDORVANE WHERE UTENTE = :U ORDER BY PROGRESSIVO, PARAMETRO"),
                 {utente})) {
            QStringList campi;
            for (const QVariant& v : r)
                campi << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            out << campi.join(QLatin1Char('|'));
        }
        return out;
    }
    // Returned as a QVariant, not as text, so that a null digest can be told from an empty one.
    QVariant Digest(int utente) const {
        return UserDb().Scalar(QStringLiteral("SELECT DORVANE FROM UTENTI WHERE CODICE = :U"),
                               {utente});
    }
    // Adds the row only. The digest in UTENTI stays as it was until ScriviDorvane or a write
    // through the context rebuilds it. The values are QVariants so that nulls can be stored too.
    void AggiungiParametro(int utente, const QVariant& sezione, const QVariant& nome,
                           const QVariant& valore, const QVariant& progressivo) const {
        UserDb().Exec(QStringLiteral("INSERT INTO TABDORVANE (UTENTE, INTESTAZIONE, PARAMETRO, "
                                     "VALORE, PROGRESSIVO) VALUES (:U, :S, :N, :V, :P)"),
                      {utente, sezione, nome, valore, progressivo});
    }

    // Every TABX row as its twelve columns, by CODICE.
    std::vector<QVariantList> RigheTabX() const {
        // The tests index the columns by position: 0 CODICE, 3 TIPO, 4 NOME, 5 the number, 6
        // TESTO, 7 the date, 8 the memo, 9 and 10 the levels, 11 UTENTE. A change in the column
        // order of TABX breaks them. CODICE comes from a growing generator, so the rows appear in
        // order of insertion.
        return Archive().Rows(QStringLiteral("SELECT * FROM TABX ORDER BY CODICE"));
    }
    // TIPO stays null, which sets these rows apart from the project values, stored with "TBX". A
    // null utente makes the value common to the users.
    void AggiungiTabX(const QString& nome, const QVariant& testo, const QVariant& utente) const {
        Archive().Exec(QStringLiteral("INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES "
                                      "(GEN_ID(CODICETABXCOUNTER, 1), :N, :T, :U)"),
                       {nome, testo, utente});
    }

    // What a refresh of the lists does: the archive transaction ends, so the next read sees what
    // others committed.
    static void Aggiorna(TTabXForm& ctx) {
        if (ctx.IBTransaction1->InTransaction())
            ctx.IBTransaction1->Rollback();
    }

    std::unique_ptr<TTabXForm> ctx_;
};

// --- user parameters

TEST_F(ParametriTest, AParameterReadsBackAsWrittenAndEmptyAsNull) {
    // A parameter that was never written reads as empty and raises no message.
    EXPECT_EQ(ctx_->CaricaParametro(QStringLiteral("Archivio")), QString());
    const QString valori[] = {QStringLiteral("/dati/l'archivio.fdb"),
                              QStringLiteral("x'); DELETE FROM TABDORVANE; --"), QString()};
    // Only the first pass inserts. The other two update the same row, so each expects a single row
    // that still has number 1.
    for (const QString& valore : valori) {
        ctx_->SettaParametro(QStringLiteral("Archivio"), valore);
        EXPECT_EQ(ctx_->CaricaParametro(QStringLiteral("Archivio")), valore);
        // The section is the user's company, the "ACME" given to AddUser in SetUp. The row of
        // "ALTRA" below is therefore not found.
        EXPECT_EQ(Parametri(1), QStringList{QStringLiteral("ACME|Archivio|") +
                                            (valore.isEmpty() ? QStringLiteral("<null>") : valore) +
                                            QStringLiteral("|1")});
    }
    // Another company's parameter of the same name is not this user's.
    AggiungiParametro(1, QStringLiteral("ALTRA"), QStringLiteral("Directory bin"),
                      QStringLiteral("/altra"), 2);
    EXPECT_EQ(ctx_->CaricaParametro(QStringLiteral("Directory bin")), QString());
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, NewParametersAreNumberedPerUserAcrossSections) {
    // If numbers were taken from the highest of the whole table, the first row of user 1 would get
    // 11 instead of 1.
    AggiungiParametro(2, QStringLiteral("ACME"), QStringLiteral("Altrui"), QStringLiteral("v"), 10);
    struct Passo {
        const char* sezione;
        const char* nome;
        const char* valore;
    };
    const Passo passi[] = {
        {"ACME", "Archivio", "1"},
        {"ZETA", "Archivio", "2"},   // same name, other section: a new row
        {"ACME", "Archivio", "uno"}, // an update keeps its number
        {"ACME", "Vuoto", ""},
    };
    // The first, second and fourth steps insert rows 1, 2 and 3. The third finds ACME and Archivio
    // already there and changes only the value of row 1.
    for (const Passo& p : passi)
        ctx_->ScriviParametroDorvane(QString::fromUtf8(p.sezione), QString::fromUtf8(p.nome),
                                     QString::fromUtf8(p.valore));
    EXPECT_EQ(Parametri(1),
              (QStringList{"ACME|Archivio|uno|1", "ZETA|Archivio|2|2", "ACME|Vuoto|<null>|3"}));
    EXPECT_EQ(Parametri(2), QStringList{"ACME|Altrui|v|10"});
    // Both Archivio rows appear, each under its own section, and the empty value still gives its
    // line "Vuoto=".
    EXPECT_EQ(Digest(1).toString(),
              QStringLiteral("[ACME]\nArchivio=uno\nVuoto=\n[ZETA]\nArchivio=2\n"));

    // A user whose rows have no number starts from 1.
    AddUser(3, QStringLiteral("anna"), QStringLiteral("ACME"));
    AggiungiParametro(3, QStringLiteral("ACME"), QStringLiteral("Vecchio"), QStringLiteral("v"),
                      {});
    auto anna = NewContext(3, false);
    anna->SettaParametro(QStringLiteral("Nuovo"), QStringLiteral("n"));
    // The old row keeps its null and does not count towards the numbering, so the new one gets 1.
    EXPECT_EQ(Parametri(3), (QStringList{"ACME|Vecchio|v|<null>", "ACME|Nuovo|n|1"}));
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, TheDigestListsSectionsInOrderWithLineFeedsOnly) {
    // The rows go in out of order, and ZETA has a lower number than the ACME rows. Its place after
    // ACME in the digest thus comes from the section name, not from PROGRESSIVO or insertion.
    AggiungiParametro(1, QStringLiteral("ZETA"), QStringLiteral("Z1"), QStringLiteral("z"), 1);
    AggiungiParametro(1, QStringLiteral("ACME"), QStringLiteral("A2"), {}, 3);
    AggiungiParametro(1, QStringLiteral("ACME"), QStringLiteral("A1"), QStringLiteral("a"), 2);
    AggiungiParametro(1, {}, QStringLiteral("Senza"), QStringLiteral("s"), 4);       // left out
    AggiungiParametro(1, QStringLiteral("ACME"), QString(), QStringLiteral("v"), 5); // empty line
    AggiungiParametro(1, QString(), QStringLiteral("E"), QStringLiteral("e"), 0);    // no header
    AggiungiParametro(2, QStringLiteral("ACME"), QStringLiteral("Altrui"), QStringLiteral("x"), 1);

    ctx_->ScriviDorvane(1);
    // The empty section sorts first and its entry stands without a header. The null value of A2
    // gives "A2=", the row with an empty name gives the blank line after it, and the null section
    // is absent.
    EXPECT_EQ(Digest(1).toString(), QStringLiteral("E=e\n[ACME]\nA1=a\nA2=\n\n[ZETA]\nZ1=z\n"));
    // Only the user passed in is rebuilt: user 2 already has a row, but no digest yet.
    EXPECT_TRUE(Digest(2).isNull());
    ctx_->ScriviDorvane(2); // another user's digest, by number
    EXPECT_EQ(Digest(2).toString(), QStringLiteral("[ACME]\nAltrui=x\n"));

    // No rows left: the digest is null, not an empty text.
    UserDb().Exec(QStringLiteral("DELETE FROM TABDORVANE WHERE UTENTE = 1"));
    ctx_->ScriviDorvane(1);
    EXPECT_TRUE(Digest(1).isNull());
    EXPECT_FALSE(Digest(2).isNull());
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, FailedWritesAreReportedAndKeepTheStore) {
    // The server refuses a text longer than the column, which makes a write fail without touching
    // the connection or the table.
    const QString lungo(2000, QLatin1Char('x')); // longer than the column
    const QString erroreInsert =
        QStringLiteral("Errore interno di INSERT: impossibile aggiornare la tabella dei parametri");
    const QString erroreUpdate =
        QStringLiteral("Errore interno di UPDATE: impossibile aggiornare la tabella dei parametri");
    const QString erroreDigest = QStringLiteral(
        "Errore interno di UPDATE: impossibile aggiornare i parametri dorvane dell'utente");

    // No row exists yet, so this takes the insert path, and the failure leaves no row behind.
    ctx_->SettaParametro(QStringLiteral("Nuovo"), lungo);
    EXPECT_EQ(MessageTexts(), QStringList{erroreInsert});
    EXPECT_EQ(Messages().Last().type, MsgType::Error);
    EXPECT_TRUE(Parametri(1).isEmpty());

    Messages().Clear();
    // This write succeeds so that the next finds a row and takes the update path, which has its
    // own message. After that failure both the row and the digest still hold "/a.fdb".
    ctx_->SettaParametro(QStringLiteral("Archivio"), QStringLiteral("/a.fdb"));
    ctx_->SettaParametro(QStringLiteral("Archivio"), lungo);
    EXPECT_EQ(MessageTexts(), QStringList{erroreUpdate});
    EXPECT_EQ(Parametri(1), QStringList{QStringLiteral("ACME|Archivio|/a.fdb|1")});
    EXPECT_EQ(Digest(1).toString(), QStringLiteral("[ACME]\nArchivio=/a.fdb\n"));

    // The digest cannot be stored: the parameter is, and both rebuilds say so.
    UserDb().Exec(QStringLiteral("CREATE EXCEPTION VX_BLOCCO 'bloccato'"));
    // From here on each update of UTENTI fails while TABDORVANE can still be written, which
    // separates storing the parameter from storing the digest.
    UserDb().Exec(QStringLiteral("CREATE TRIGGER UTENTI_BLOCCO FOR UTENTI BEFORE UPDATE AS "
                                 "BEGIN EXCEPTION VX_BLOCCO; END"));
    Messages().Clear();
    ctx_->SettaParametro(QStringLiteral("Archivio"), QStringLiteral("/b.fdb"));
    // One SettaParametro gives the message twice because it rebuilds the digest twice. The
    // parameter write is not undone, so the table says "/b.fdb" while the digest still says
    // "/a.fdb".
    EXPECT_EQ(MessageTexts(), (QStringList{erroreDigest, erroreDigest}));
    EXPECT_EQ(ctx_->CaricaParametro(QStringLiteral("Archivio")), QStringLiteral("/b.fdb"));
    EXPECT_EQ(Digest(1).toString(), QStringLiteral("[ACME]\nArchivio=/a.fdb\n"));
}

// --- archive values by name

TEST_F(ParametriTest, ValuesByNameAreInsertedThenUpdatedPerUserOrCommon) {
    auto luigi = NewContext(2);
    // Member pointers let one body run the same checks on the TESTO and the MEMO pair of methods.
    struct Colonna {
        const char* nome;
        int indice; // in TABX
        bool (TTabXForm::*scrivi)(const QString&, const QString&, bool);
        QString (TTabXForm::*leggi)(const QString&, bool);
    };
    const Colonna colonne[] = {
        {"TESTO", 6, &TTabXForm::SettaValoreTabX, &TTabXForm::ValoreTabX},
        {"MEMO", 8, &TTabXForm::SettaValoreMTabX, &TTabXForm::ValoreMTabX},
    };
    for (const Colonna& c : colonne) {
        SCOPED_TRACE(c.nome);
        // Clears the rows of the previous pass. The context must then end its transaction, or it
        // could go on seeing the deleted rows.
        Archive().Exec(QStringLiteral("DELETE FROM TABX"));
        TTabXForm& mario = *ctx_;
        Aggiorna(mario);
        // Per user: the row carries the user and only that user finds it.
        ASSERT_TRUE((mario.*c.scrivi)(QStringLiteral("Lanci_StampanteEtic"),
                                      QStringLiteral("Zebra"), true));
        auto righe = RigheTabX();
        ASSERT_EQ(righe.size(), 1u);
        // Kept to show that the second write updates this row: deleting and inserting again would
        // leave one row too, but with a new code.
        const QVariant codice = righe[0][0];
        EXPECT_EQ(righe[0][4], QVariant(QStringLiteral("Lanci_StampanteEtic")));
        EXPECT_EQ(righe[0][c.indice], QVariant(QStringLiteral("Zebra")));
        EXPECT_EQ(righe[0][11].toInt(), 1);
        EXPECT_TRUE(righe[0][3].isNull()); // TIPO
        ASSERT_TRUE((mario.*c.scrivi)(QStringLiteral("Lanci_StampanteEtic"),
                                      QStringLiteral("Zebra 2"), true));
        righe = RigheTabX();
        ASSERT_EQ(righe.size(), 1u);
        EXPECT_EQ(righe[0][0], codice);
        EXPECT_EQ((mario.*c.leggi)(QStringLiteral("Lanci_StampanteEtic"), true),
                  QStringLiteral("Zebra 2"));
        EXPECT_EQ(((*luigi).*c.leggi)(QStringLiteral("Lanci_StampanteEtic"), true), QString());

        // Common: no user, found by every user; apostrophes stored as accents.
        ASSERT_TRUE((mario.*c.scrivi)(QStringLiteral("DBProduzLanci"),
                                      QStringLiteral("/prod/l'uno.fdb"), false));
        const QString atteso = QStringLiteral("/prod/l") + kApostrofo + QStringLiteral("uno.fdb");
        righe = RigheTabX();
        ASSERT_EQ(righe.size(), 2u);
        EXPECT_TRUE(righe[1][11].isNull());
        EXPECT_EQ(righe[1][c.indice].toString(), atteso);
        // Luigi's read above may have left a transaction open from before the common value was
        // written. Without ending it, his next read could miss the new row.
        Aggiorna(*luigi);
        EXPECT_EQ(((*luigi).*c.leggi)(QStringLiteral("DBProduzLanci"), false), atteso);
        EXPECT_EQ((mario.*c.leggi)(QStringLiteral("DBProduzLanci"), false), atteso);

        // Empty: null when inserted, an empty text when updated.
        ASSERT_TRUE((mario.*c.scrivi)(QStringLiteral("Vuoto"), QString(), true));
        // The third row, after the user's own and the common one.
        EXPECT_TRUE(RigheTabX()[2][c.indice].isNull());
        ASSERT_TRUE((mario.*c.scrivi)(QStringLiteral("DBProduzLanci"), QString(), false));
        // The common row existed, so it now holds an empty text where the new row holds a null. A
        // query that looks for nulls alone does not find both kinds of empty value.
        EXPECT_EQ(RigheTabX()[1][c.indice], QVariant(QString()));
    }
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, ATypedValueWithStatementTextIsStoredLiterally) {
    // With this row in place the memo write below is an update, while the write to "Nuovo" is an
    // insert. The two project calls then cover the other insert and update.
    AggiungiTabX(QStringLiteral("Altro"), QStringLiteral("resta"), 1);
    // The apostrophe becomes an accent and the rest stays letter for letter.
    const QString atteso =
        QStringLiteral("x") + kApostrofo + QStringLiteral("); DELETE FROM TABX; --");
    ASSERT_TRUE(ctx_->SettaValoreTabX(QStringLiteral("Nuovo"), kIniezione, true));  // insert
    ASSERT_TRUE(ctx_->SettaValoreMTabX(QStringLiteral("Altro"), kIniezione, true)); // update
    ASSERT_TRUE(
        ctx_->AggiungiParametroInTabX("530", "1", "Par", "", kIniezione, "", kIniezione, "", ""));
    ASSERT_TRUE(ctx_->ScriviParametroInTabX("530", "1", "Par", "", kIniezione, "", kIniezione));
    const auto righe = RigheTabX();
    // Altro, Nuovo and Par, in that order: nothing was deleted. Altro keeps "resta" because the
    // memo write leaves TESTO alone.
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_EQ(righe[0][6].toString(), QStringLiteral("resta"));
    EXPECT_EQ(righe[0][8].toString(), atteso);
    EXPECT_EQ(righe[1][6].toString(), atteso);
    EXPECT_EQ(righe[2][6].toString(), atteso);
    EXPECT_EQ(righe[2][8].toString(), atteso);
    EXPECT_EQ(ctx_->ValoreTabX(QStringLiteral("Nuovo"), true), atteso);
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, WritesByNameKeepOpenListsWhileProjectWritesEndTheTransaction) {
    // Shares the connection and transaction of the context, as an open list does, so it closes
    // when that transaction ends.
    TIBQuery lista;
    lista.SetDatabase(ctx_->IBDatabase1);
    lista.SetTransaction(ctx_->IBTransaction1);
    lista.SQL = QStringList{QStringLiteral("SELECT * FROM TABX")};
    lista.Open();
    ASSERT_TRUE(ctx_->SettaValoreTabX(QStringLiteral("A"), QStringLiteral("1"), false));
    // The write by name is committed, as the separate read below shows, yet the list stays open:
    // it does not end IBTransaction1.
    EXPECT_TRUE(lista.Active());
    EXPECT_EQ(Archive().Scalar(QStringLiteral("SELECT TESTO FROM TABX WHERE NOME = 'A'")),
              QVariant(QStringLiteral("1"))); // committed
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "B", "", "b", "", "", "", ""));
    // A project write ends IBTransaction1 and closes the list with it. Code that keeps lists open
    // on this transaction has to reopen them after such a call.
    EXPECT_FALSE(lista.Active());
    EXPECT_FALSE(ctx_->IBTransaction1->InTransaction());
}

TEST_F(ParametriTest, FailuresOfValuesByName) {
    AggiungiTabX(QStringLiteral("A"), QStringLiteral("1"), {});
    ctx_->IBDatabase1->Close();
    // With the archive closed the writes only return false and show no message, so the caller must
    // look at the result. The read throws instead.
    EXPECT_FALSE(ctx_->SettaValoreTabX(QStringLiteral("A"), QStringLiteral("2"), false));
    EXPECT_FALSE(ctx_->SettaValoreMTabX(QStringLiteral("A"), QStringLiteral("2"), false));
    EXPECT_TRUE(Messages().Empty());
    EXPECT_THROW(ctx_->ValoreTabX(QStringLiteral("A"), false), EIBError);
    // Archive() does not go through the context's connection, so it can still read the row and
    // find the old value.
    EXPECT_EQ(RigheTabX()[0][6], QVariant(QStringLiteral("1")));
}

TEST_F(ParametriTest, TheUsersValueFallsBackToTheCommonOneAndIsCopied) {
    struct Caso {
        const char* nome;
        // A null means that no such row is created, not that a row holds a null.
        QVariant proprio, comune;
        QString atteso;
    };
    // Already in the stored form, with the accent, so the value and its copy in the user's row can
    // be compared with the same text.
    const QString accentato = QStringLiteral("l") + kApostrofo + QStringLiteral("comune");
    const Caso casi[] = {
        {"Proprio", QStringLiteral("mio"), QStringLiteral("comune"), QStringLiteral("mio")},
        {"Comune", {}, accentato, accentato},
        {"Nessuno", {}, {}, QString()},
    };
    // The rows of every case are in place before the first read, since a transaction already open
    // in the context could hide later ones.
    for (const Caso& c : casi) {
        const QString nome = QString::fromUtf8(c.nome);
        if (!c.proprio.isNull())
            AggiungiTabX(nome, c.proprio, 1);
        if (!c.comune.isNull())
            AggiungiTabX(nome, c.comune, {});
    }
    for (const Caso& c : casi) {
        const QString nome = QString::fromUtf8(c.nome);
        // The first call copies the value into a row of the user where none exists. The second
        // must find that row and not add another.
        for (int volta = 0; volta < 2; ++volta) {
            EXPECT_EQ(ctx_->ValoreTabXUserCheckGen(nome), c.atteso) << c.nome << volta;
            const auto propri = Archive().Rows(
                QStringLiteral("SELECT TESTO FROM TABX WHERE NOME = :N AND UTENTE = 1"), {nome});
            ASSERT_EQ(propri.size(), 1u) << c.nome << volta;
            // Even when neither row exists the call leaves one for the user, with a null text:
            // "Nessuno" returns an empty value and still gains a row.
            EXPECT_EQ(propri[0][0], c.atteso.isEmpty() ? QVariant() : QVariant(c.atteso)) << c.nome;
        }
    }
    EXPECT_TRUE(Messages().Empty());
}

// --- archive values by project and situation

TEST_F(ParametriTest, ProjectValuesAreAddedOnceWithEveryColumn) {
    const QString vuoto;
    // Project, situation and name are left empty in turn. Each is required, and without it the
    // lookup and the insert both return false.
    for (const auto& [p, s, n] : {std::tuple{vuoto, QStringLiteral("1"), QStringLiteral("Par")},
                                  std::tuple{QStringLiteral("530"), vuoto, QStringLiteral("Par")},
                                  std::tuple{QStringLiteral("530"), QStringLiteral("1"), vuoto}}) {
        EXPECT_FALSE(ctx_->VerificaEsistenzaInTabX(p, s, n));
        EXPECT_FALSE(ctx_->AggiungiParametroInTabX(p, s, n, "1", "t", "", "", "", ""));
    }
    EXPECT_TRUE(RigheTabX().empty());

    // The values come as typed: a decimal comma, so "3,5" is stored as 3.5, and dates with the day
    // first. After the name come number, text, date, memo and the two levels.
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Par", "3,5", "te'sto", "31/12/2023",
                                              "me'mo", "1", "2"));
    auto righe = RigheTabX();
    ASSERT_EQ(righe.size(), 1u);
    // The code is copied from the row itself, so this comparison does not check it; the generator
    // is compared below. "TBX" and the final 1, the user, are filled in by the context, not
    // passed.
    const QVariantList attesa = {righe[0][0],
                                 QStringLiteral("530"),
                                 QStringLiteral("1"),
                                 QStringLiteral("TBX"),
                                 QStringLiteral("Par"),
                                 3.5,
                                 QStringLiteral("te") + kApostrofo + QStringLiteral("sto"),
                                 QDate(2023, 12, 31),
                                 QStringLiteral("me") + kApostrofo + QStringLiteral("mo"),
                                 1,
                                 2,
                                 1};
    EXPECT_EQ(righe[0], attesa);
    // A step of 0 reads the generator without advancing it. Equality shows that the row's code is
    // the last number drawn.
    EXPECT_EQ(Archive()
                  .Scalar(QStringLiteral("SELECT GEN_ID(CODICETABXCOUNTER, 0) FROM "
                                         "RDB$DATABASE"))
                  .toInt(),
              righe[0][0].toInt());

    // Already there: true and nothing written; another user has no such row.
    EXPECT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Par", "9", "altro", "", "", "", ""));
    EXPECT_EQ(RigheTabX(), std::vector<QVariantList>{attesa});
    EXPECT_TRUE(ctx_->VerificaEsistenzaInTabX("530", "1", "Par"));
    EXPECT_FALSE(NewContext(2)->VerificaEsistenzaInTabX("530", "1", "Par"));
    EXPECT_FALSE(ctx_->VerificaEsistenzaInTabX("530", "2", "Par"));

    // Empty values are nulls.
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "2", "Vuoto", "", "", "", "", "", ""));
    righe = RigheTabX();
    ASSERT_EQ(righe.size(), 2u);
    // The optional columns only. The keys, the type and the user are filled even when no value is
    // given.
    for (int i : {5, 6, 7, 8, 9, 10})
        EXPECT_TRUE(righe[1][i].isNull()) << i;
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, ProjectValuesThatAreNotNumbersOrDatesAreRefused) {
    struct Caso {
        const char* numero;
        const char* data;
    };
    // A thousands separator, a word, a day that February does not have, and a date with the year
    // first. Each case has one bad value, so the refusal is due to that one.
    for (const Caso& c :
         {Caso{"1.234,5", ""}, Caso{"tre", ""}, Caso{"", "31/02/2023"}, Caso{"", "2023-12-31"}}) {
        // Each case expects exactly one message, so those of the previous case must go.
        Messages().Clear();
        EXPECT_FALSE(
            ctx_->AggiungiParametroInTabX("530", "1", "Par", c.numero, "t", c.data, "", "", ""))
            << c.numero << c.data;
        EXPECT_EQ(MessageTexts(),
                  QStringList{QStringLiteral("Errore interno di INSERT: impossibile aggiungere il "
                                             "parametro Par")});
        EXPECT_EQ(Messages().Last().type, MsgType::Error);
    }
    EXPECT_TRUE(RigheTabX().empty());

    // The update needs an existing row, otherwise it would return false for that reason and not
    // because of the number.
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Par", "1", "t", "", "", "", ""));
    Messages().Clear();
    EXPECT_FALSE(ctx_->ScriviParametroInTabX("530", "1", "Par", "1.234,5", "u", "", ""));
    EXPECT_EQ(MessageTexts(),
              QStringList{QStringLiteral(
                  "Errore interno di UPDATE: impossibile settare il parametro Par")});
    // The new text "u" was valid but is not stored: one bad value stops the whole update.
    EXPECT_EQ(RigheTabX()[0][6], QVariant(QStringLiteral("t")));
}

TEST_F(ParametriTest, ProjectValuesAreUpdatedOnlyWhereTheyExist) {
    ASSERT_TRUE(
        ctx_->AggiungiParametroInTabX("530", "1", "Par", "1", "t", "01/01/2020", "m", "4", "5"));
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "2", "Par", "2", "altra", "", "", "", ""));
    const auto prima = RigheTabX();

    // No row for situation 3: the result is false, no row is added and no message appears, unlike
    // with a value that cannot be converted.
    EXPECT_FALSE(ctx_->ScriviParametroInTabX("530", "3", "Par", "9", "x", "", ""));
    EXPECT_EQ(RigheTabX(), prima);

    ASSERT_TRUE(
        ctx_->ScriviParametroInTabX("530", "1", "Par", "7,25", "nuo'vo", "29/02/2024", "me"));
    auto righe = RigheTabX();
    EXPECT_EQ(righe[0][5], QVariant(7.25));
    EXPECT_EQ(righe[0][6].toString(), QStringLiteral("nuo") + kApostrofo + QStringLiteral("vo"));
    EXPECT_EQ(righe[0][7], QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(righe[0][8].toString(), QStringLiteral("me"));
    // The update takes no levels, so those given when the row was added remain.
    EXPECT_EQ(righe[0][9].toInt(), 4); // the levels stay
    // The other row has the same project and name. The situation alone keeps it out of the update.
    EXPECT_EQ(righe[1], prima[1]);

    // An empty argument clears its column and does not mean "leave as is". To change one value, a
    // caller has to pass the other three again.
    ASSERT_TRUE(ctx_->ScriviParametroInTabX("530", "1", "Par", "", "", "", ""));
    righe = RigheTabX();
    for (int i : {5, 6, 7, 8})
        EXPECT_TRUE(righe[0][i].isNull()) << i;
    EXPECT_EQ(righe[1], prima[1]);
    EXPECT_TRUE(Messages().Empty()) << MessageTexts().join('|').toStdString();
}

TEST_F(ParametriTest, AProjectValueIsLoadedIntoAnExistingEntry) {
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Par", "", "testo", "", "memo", "", ""));
    // The row exists in the archive, but the call only fills an entry already in memory and never
    // creates one.
    EXPECT_FALSE(ctx_->CaricaParametroDaTabX("530", "1", "Par")); // no entry in memory
    EXPECT_EQ(ctx_->MemTabX->RecordCount(), 0);
    // The entry has type "SFT" while the archive row has "TBX", so the entry is matched by its
    // name and not by its type.
    ctx_->Inserisci("SFT", "Par", "", "vecchio", "", "vecchia", "", "", "");
    EXPECT_FALSE(ctx_->CaricaParametroDaTabX("530", "9", "Par")); // no row
    // With no row for situation 9, the entry keeps the value it had.
    EXPECT_EQ(ctx_->GetV(QStringLiteral("Par")), QStringLiteral("vecchio"));
    EXPECT_TRUE(ctx_->CaricaParametroDaTabX("530", "1", "Par"));
    EXPECT_EQ(ctx_->GetV(QStringLiteral("Par")), QStringLiteral("testo"));
    EXPECT_EQ(ctx_->GetM(QStringLiteral("Par")), QStringLiteral("memo"));
}

TEST_F(ParametriTest, TheUsersProjectRowsAreCopiedIntoMemory) {
    auto luigi = NewContext(2);
    ASSERT_TRUE(
        ctx_->AggiungiParametroInTabX("530", "1", "Nuovo", "12", "t", "02/03/2024", "m", "1", "2"));
    // A row with no values at all, against "Parziale", which has only its text. Both find an entry
    // in memory with the values set below, and the two are treated differently.
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Svuotato", "", "", "", "", "", ""));
    ASSERT_TRUE(ctx_->AggiungiParametroInTabX("530", "1", "Parziale", "", "nuovo", "", "", "", ""));
    // This row belongs to another user and the next has no TIPO, so neither is copied.
    ASSERT_TRUE(luigi->AggiungiParametroInTabX("530", "1", "DiLuigi", "", "l", "", "", "", ""));
    AggiungiTabX(QStringLiteral("SenzaTipo"), QStringLiteral("s"), 1);

    ctx_->Inserisci("TBX", "Svuotato", "3", "pieno", "01/01/2001", "memo", "", "", "");
    ctx_->Inserisci("TBX", "Parziale", "5", "vecchio", "01/01/2001", "memo", "", "", "");
    ctx_->AggiornaParametriTabX();

    TRxMemoryData& m = *ctx_->MemTabX;
    // Locate moves the table to the entry and the fields are then read from that position, so a
    // missing name is reported here first.
    auto voce = [&](const char* nome) {
        QVariantList v;
        EXPECT_TRUE(m.Locate(QStringLiteral("Nome"), QString::fromUtf8(nome))) << nome;
        for (const char* campo :
             {"Tipo", "Numero", "Testo", "Data", "Memo", "Livello1", "Livello2", "Utente"})
            v << m.FieldByName(QLatin1String(campo))->Value();
        return v;
    };
    // One entry is added for "Nuovo", and the two already present are changed in place and not
    // doubled.
    EXPECT_EQ(m.RecordCount(), 3);
    EXPECT_EQ(voce("Nuovo"),
              (QVariantList{QStringLiteral("TBX"), qlonglong(12), QStringLiteral("t"),
                            QDate(2024, 3, 2), QStringLiteral("m"), 1, 2, 1}));
    // A row without values empties the entry completely.
    EXPECT_EQ(voce("Svuotato"), (QVariantList{QStringLiteral("TBX"), {}, {}, {}, {}, {}, {}, {}}));
    // A row with some values replaces only those: the text changes, while the number 5, the date
    // and the memo stay. The entry does not take the row's user either.
    EXPECT_EQ(voce("Parziale"), (QVariantList{QStringLiteral("TBX"),
                                              qlonglong(5),
                                              QStringLiteral("nuovo"),
                                              QDate(2001, 1, 1),
                                              QStringLiteral("memo"),
                                              {},
                                              {},
                                              {}}));
    EXPECT_FALSE(m.Locate(QStringLiteral("Nome"), QStringLiteral("DiLuigi")));
    EXPECT_FALSE(m.Locate(QStringLiteral("Nome"), QStringLiteral("SenzaTipo")));
}

// --- fallback INI file

TEST_F(ParametriTest, TheFallbackIniFileIsBesideTheProgramWhenItsFolderExists) {
    const QString bin = Home() + QStringLiteral("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // The same program path with either kind of separator. Both must give the same result, written
    // with forward slashes.
    const QString esegui[] = {bin + QStringLiteral("/verdix-host"),
                              QString(bin).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                                  QStringLiteral("\\verdix-host")};
    // Without an ini_log_err folder beside the program and without the variable set below, the
    // file is taken from Home().
    for (const QString& e : esegui)
        EXPECT_EQ(FileIniDorvane(e), Home() + QStringLiteral("dorvane.ini")) << e.toStdString();
    env_.Set("VERDIX_DORVANE_INI", "/etc/verdix/dorvane.ini");
    EXPECT_EQ(FileIniDorvane(esegui[0]), QStringLiteral("/etc/verdix/dorvane.ini"));

    // The variable is still set, so these checks also give the order: the folder beside the
    // program comes first, then the variable, then Home().
    ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("/ini_log_err")));
    for (const QString& e : esegui)
        EXPECT_EQ(FileIniDorvane(e), bin + QStringLiteral("/ini_log_err/dorvane.ini"))
            << e.toStdString();
}

} // namespace
