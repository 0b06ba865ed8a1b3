// The lookup library as the modules use it: loaded by its system name from the base directory,
// called with the commands they write, its window driven as a user would.

#include "DMVerdixLanci.h"
#include "Library.h"
#include "LookupFixture.h"
#include "MessageBox.h"
#include "TabX.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// The tests compare this prefix plus the parser's or archive's problem with the complete message
// text.
const QString kNonValido = QStringLiteral("Attenzione: comando di ricerca non valido: ");

// Situation 3 belongs to the window and 4 to the grid, and the layout test looks for its stored
// rows under these numbers. Without a code the command carries an empty start value, so the lookup
// opens with no start position.
QString ComandoClienti(const QString& codice = QString()) {
    return lanci::ComandoRicerca(QStringLiteral("CLIENTI"), 3, 4,
                                 {{QStringLiteral("CODICE"), QStringLiteral("Codice")},
                                  {QStringLiteral("RAGSOC"), QStringLiteral("Rag. Soc.")}},
                                 QStringLiteral("CODICE"), QStringLiteral("CODICE"),
                                 QStringLiteral("CODICE"), codice);
}

// Offers ID and CODICE as search fields and leaves the start column to the caller. NOTA may be
// passed as campo although it is no search field, and the window then has no box that could show
// the value.
QString ComandoGrande(const QString& campo, const QString& valore) {
    return lanci::ComandoRicerca(QStringLiteral("GRANDE"), 11, 12,
                                 {{QStringLiteral("ID"), QStringLiteral("ID")},
                                  {QStringLiteral("CODICE"), QStringLiteral("Codice")}},
                                 QStringLiteral("ID"), QStringLiteral("ID"), campo, valore);
}

// Works on its own copy of the text, so the caller's command stays valid for the next case. The
// check that parte occurs keeps a case from silently testing the undamaged command after the
// writer's format changes.
QString Senza(QString testo, const QString& parte) {
    EXPECT_TRUE(testo.contains(parte)) << parte.toStdString();
    return testo.remove(parte);
}

// Replaces every occurrence. Callers include the brackets around a value, as in ">CLIENTI<", to
// hit the content of a tag and nothing else.
QString Con(QString testo, const QString& prima, const QString& dopo) {
    EXPECT_TRUE(testo.contains(prima)) << prima.toStdString();
    return testo.replace(prima, dopo);
}

// A step that reads the message box shown and answers it.
Regia::Passo Messaggio(QString* testo, QMessageBox::Icon* icona) {
    // The pointers are captured by value and written when the box appears, so the variables behind
    // them must live until the call has returned.
    return [=](QWidget* w) {
        auto* m = qobject_cast<QMessageBox*>(w);
        if (!m) {
            ADD_FAILURE() << "a window instead of a message: " << w->objectName().toStdString();
            // The step stays pending, and the director's time limit ends it if no message box
            // follows.
            return false;
        }
        *testo = m->text();
        *icona = m->icon();
        // Text and icon are read before this click, because it closes the box.
        m->button(QMessageBox::Ok)->click();
        return true;
    };
}

// A step on the lookup window; a message box in its place fails the test and is closed.
Regia::Passo Finestra(std::function<bool(QWidget*)> azione) {
    // Takes over the action and puts the check for a stray message box in front of it, so the
    // steps can assume the lookup window. The action's answer is passed on: false means the same
    // step is tried again at the next beat.
    return [azione = std::move(azione)](QWidget* w) {
        if (auto* m = qobject_cast<QMessageBox*>(w)) {
            ADD_FAILURE() << "unexpected message: " << m->text().toStdString();
            m->reject();
            // The step is not used up by the stray box. Once that is gone, the action still runs
            // on the lookup window, which can then be closed in the usual way.
            return false;
        }
        EXPECT_EQ(w->objectName(), QStringLiteral("QXTRicercheForm"));
        return azione(w);
    };
}

// Gives the lookup up from the grid. Used as a last step, it lets the blocked call return.
Regia::Passo Esc() {
    return Finestra([](QWidget* w) {
        QTest::keyClick(Griglia(w), Qt::Key_Escape);
        return true;
    });
}

// A double-click as the system delivers it: press, release, double-click, release.
void DoppioClic(QWidget* w, const QPoint& punto) {
    // The point is in the coordinates of w itself, so callers pass the viewport of a table or
    // header and not the view around it.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, punto);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, punto);
}

// Codes and names of the clients, by code.
struct Cliente {
    // Filled from rows selected as CODICE||'|'||RAGSOC. The code is what stands before the first
    // bar and the name is all the rest, so a bar inside a name does no harm.
    QString codice, ragsoc;
};

} // namespace

TEST_F(LookupTest, ExportsOnlyItsEntryPoint) {
    // The internal names checked below are mangled and so include the parameter types. They have
    // to follow a change of signature, or the check passes without looking for the real function.
    const auto lib = TLibrary::Load(QStringLiteral("OrtisF.dll"));
    ASSERT_TRUE(lib);
    EXPECT_NE(lib->Symbol("ShowQXTRicercheFormY"), nullptr);
    // The code linked into the library stays inside it.
    for (const char* interno : {"_ZN6ortisf6EseguiEiRK10QByteArray", "_ZN9TTabXFormC1EP7QObject",
                                "_Z11ShowMessage7MsgTypeRK7QString10MsgButtonsP7QWidget"})
        EXPECT_EQ(lib->Symbol(interno), nullptr) << interno;
}

TEST_F(LookupTest, MalformedCommandWarnsNamingTheProblemAndReturnsNothing) {
    // A start value is given so that there is a ValoreCampo tag with content to remove in one of
    // the cases.
    const QString c = ComandoClienti(QStringLiteral("C00001"));
    // Counted before and after all the cases, so that a statement smuggled in through a name, such
    // as the DELETE below, would show up as missing rows.
    const QString clientiPrima = Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTI")).toString();
    // The first group fails while the text is read, the second because the archive lacks the table
    // or column named. The second group covers each place where a command can name one: the table,
    // a search field, the initial focus, the returned column and the start column. RDB$RELATIONS
    // is a real Firebird system table and must still be reported as not existing.
    const struct {
        QString comando;
        QString problema;
    } casi[] = {
        {QString(), QStringLiteral("manca il tag <QXTForm>")},
        {QStringLiteral("SELECT * FROM CLIENTI"), QStringLiteral("manca il tag <QXTForm>")},
        {Senza(c, QStringLiteral("</QXTForm>")), QStringLiteral("il tag <QXTForm> non è chiuso")},
        {Senza(c, QStringLiteral("<NomeTabella>CLIENTI</NomeTabella>")),
         QStringLiteral("manca il tag <NomeTabella>")},
        {Con(c, QStringLiteral(">CLIENTI<"), QStringLiteral(">  <")),
         QStringLiteral("il tag <NomeTabella> è vuoto")},
        {Senza(c, QStringLiteral("<SituazioneQXTGrid>4</SituazioneQXTGrid>")),
         QStringLiteral("manca il tag <SituazioneQXTGrid>")},
        {Con(c, QStringLiteral("<SituazioneForm>3<"), QStringLiteral("<SituazioneForm>tre<")),
         QStringLiteral("il valore di <SituazioneForm> non è un numero intero: \"tre\"")},
        {Senza(c, QStringLiteral("<Nome>CODICE</Nome>")),
         QStringLiteral("manca il tag <Nome> in <CampoRic>")},
        {Senza(c, QStringLiteral("<FocusIniziale>CODICE</FocusIniziale>")),
         QStringLiteral("manca il tag <FocusIniziale>")},
        {Senza(c, QStringLiteral("<CampiRitorno><CampoRitorno>CODICE</CampoRitorno>"
                                 "</CampiRitorno>")),
         QStringLiteral("manca il tag <CampiRitorno>")},
        {Senza(c, QStringLiteral("<ValoreCampo>C00001</ValoreCampo>")),
         QStringLiteral("manca il tag <ValoreCampo> in <Campo>")},
        // Names the archive does not have, including names made to change a statement: they
        // are looked up as values and never written into one.
        {Con(c, QStringLiteral(">CLIENTI<"), QStringLiteral(">NONESISTE<")),
         QStringLiteral("la tabella \"NONESISTE\" non esiste nell'archivio")},
        {Con(c, QStringLiteral(">CLIENTI<"), QStringLiteral(">RDB$RELATIONS<")),
         QStringLiteral("la tabella \"RDB$RELATIONS\" non esiste nell'archivio")},
        {Con(c, QStringLiteral(">CLIENTI<"),
             QStringLiteral(">CLIENTI\" WHERE 1=0 UNION SELECT * FROM \"CLIENTI<")),
         QStringLiteral("la tabella \"CLIENTI\" WHERE 1=0 UNION SELECT * FROM \"CLIENTI\" non "
                        "esiste nell'archivio")},
        {Con(c, QStringLiteral(">CLIENTI<"), QStringLiteral(">CLIENTI\"; DELETE FROM \"CLIENTI<")),
         QStringLiteral("la tabella \"CLIENTI\"; DELETE FROM \"CLIENTI\" non esiste "
                        "nell'archivio")},
        {Con(c, QStringLiteral("<Nome>RAGSOC<"), QStringLiteral("<Nome>NOPE<")),
         QStringLiteral("il campo \"NOPE\" non esiste nella tabella \"CLIENTI\"")},
        {Con(c, QStringLiteral("<FocusIniziale>CODICE<"),
             QStringLiteral("<FocusIniziale>CODICE\" FROM \"CLIENTI\" --<")),
         QStringLiteral("il campo \"CODICE\" FROM \"CLIENTI\" --\" non esiste nella tabella "
                        "\"CLIENTI\"")},
        {Con(c, QStringLiteral("<CampoRitorno>CODICE<"),
             QStringLiteral("<CampoRitorno>CODICE, RAGSOC<")),
         QStringLiteral("il campo \"CODICE, RAGSOC\" non esiste nella tabella \"CLIENTI\"")},
        {Con(c, QStringLiteral("<NomeCampo>CODICE<"),
             QStringLiteral("<NomeCampo>(SELECT 1 FROM RDB$DATABASE)<")),
         QStringLiteral("il campo \"(SELECT 1 FROM RDB$DATABASE)\" non esiste nella tabella "
                        "\"CLIENTI\"")},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.comando.toStdString());
        // Viste and the step list grow from call to call, so without this the check that one
        // message box was shown would fail from the second case on.
        regia_.Azzera();
        QString testo;
        QMessageBox::Icon icona = QMessageBox::NoIcon;
        regia_.Aggiungi(QStringLiteral("the warning"), Messaggio(&testo, &icona));
        const Risposta r = Chiama(caso.comando);
        EXPECT_FALSE(r.restituita);
        // Only the warning was shown: no lookup window, no list.
        EXPECT_EQ(regia_.Viste, QStringList{QStringLiteral("QMessageBox")});
        // Compares the complete text, so exactly one problem is reported and it is the one this
        // case introduced.
        EXPECT_EQ(testo, kNonValido + caso.problema);
        EXPECT_EQ(icona, QMessageBox::Warning);
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTI")).toString(), clientiPrima);
}

// The command is well formed and only the user number 999 is out of place. The message therefore
// lacks the prefix for invalid commands, and nothing is returned.
TEST_F(LookupTest, UserWithoutArchiveIsWarned) {
    QString testo;
    QMessageBox::Icon icona = QMessageBox::NoIcon;
    regia_.Aggiungi(QStringLiteral("the warning"), Messaggio(&testo, &icona));
    const Risposta r = Chiama(ComandoClienti(), 999);
    EXPECT_FALSE(r.restituita);
    EXPECT_EQ(testo, QStringLiteral("Attenzione: l'archivio non è stato trovato.\nImpossibile "
                                    "procedere"));
    EXPECT_EQ(icona, QMessageBox::Warning);
}

// The client lookup of the launch editor, through the data module and the library it loads.
TEST_F(LookupTest, ClientLookupOfTheModuleStartsOnTheCodeAndEnterReturnsIt) {
    // Collects the messages raised on the module's side while the lookup runs; the last check
    // expects none.
    MessageRecorder messaggi;
    // Declared before the module that receives its address, so it is also destroyed after it.
    TTabXForm contesto;
    contesto.SetUserPerNum(1);
    TDataModuleVerdixLanci modulo(nullptr, &contesto);
    ASSERT_TRUE(contesto.IBDatabase1->Connected());

    regia_.Aggiungi(
        QStringLiteral("the lookup window"), Finestra([](QWidget* w) {
            QTableView* g = Griglia(w);
            // Gives "(none)" for a label that does not exist, so the comparison fails with a
            // readable text instead of reading through a null pointer.
            const auto label = [&](const char* colonna) {
                auto* l =
                    w->findChild<QLabel*>(QStringLiteral("LabelRicerca") + QLatin1String(colonna));
                return l ? l->text() : QStringLiteral("(none)");
            };
            EXPECT_EQ(label("CODICE"), QStringLiteral("Codice"));
            EXPECT_EQ(label("RAGSOC"), QStringLiteral("Rag. Soc."));
            EXPECT_EQ(Corrente(g, QStringLiteral("CODICE")), QStringLiteral("C00005"));
            // The focus column is the selected one, and its box has the keys.
            EXPECT_EQ(g->currentIndex().column(), ColonnaDi(g, QStringLiteral("CODICE")));
            // Asks the window for its focus child rather than the box for hasFocus(), which would
            // also depend on the window being the active one.
            EXPECT_EQ(w->focusWidget(), Casella(w, QStringLiteral("CODICE")));
            // C00005 was found among the rows fetched, so the list did not have to be narrowed and
            // the box stays empty.
            EXPECT_EQ(Casella(w, QStringLiteral("CODICE"))->text(), QString());
            // Enter in the grid chooses the current row. The start position made that C00005, so
            // the same code comes back without any search.
            QTest::keyClick(g, Qt::Key_Return);
            return true;
        }));
    // The director is started by hand because the call goes through RicercaClienti and not through
    // Chiama, which otherwise does it.
    regia_.Avvia();
    const QString scelto = modulo.RicercaClienti(QStringLiteral("C00005"));
    regia_.Ferma();
    EXPECT_EQ(scelto, QStringLiteral("C00005"));
    EXPECT_TRUE(messaggi.Empty()) << messaggi.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LookupTest, TypingSearchesOnTheServerASecondAfterTheLastKey) {
    // The expected codes are worked out here from the archive's own rows, so the test does not
    // depend on a fixed client code.
    std::vector<Cliente> clienti;
    for (const QString& r : Colonna(QStringLiteral("SELECT CODICE||'|'||RAGSOC FROM CLIENTI")))
        clienti.push_back({r.section(QLatin1Char('|'), 0, 0), r.section(QLatin1Char('|'), 1)});
    QStringList attesi;
    for (const Cliente& c : clienti)
        if (c.ragsoc.startsWith(QStringLiteral("oleif"), Qt::CaseInsensitive))
            attesi << c.codice;
    // With exactly one match, the filtered list differs from the full one and the row that Enter
    // will choose is known.
    ASSERT_EQ(attesi.size(), 1);

    // Types and checks at once, within the same step, that the list still has all its rows. The
    // timer of the window cannot fire in between, because the event loop does not run until the
    // step returns.
    regia_.Aggiungi(QStringLiteral("typing"), Finestra([&](QWidget* w) {
                        EXPECT_EQ(Corrente(Griglia(w), QStringLiteral("CODICE")),
                                  QStringLiteral("C00001"));
                        Scrivi(Casella(w, QStringLiteral("RAGSOC")), QStringLiteral("oleif"));
                        // Nothing is searched while the user may still be typing.
                        EXPECT_EQ(Valori(Griglia(w), QStringLiteral("CODICE")).size(),
                                  qsizetype(clienti.size()));
                        return true;
                    }));
    // Answers false until the list shows the match, so it is asked again at each beat. The delay
    // itself is not measured; only the director's limit of 30 seconds bounds it.
    regia_.Aggiungi(QStringLiteral("the search"), Finestra([&](QWidget* w) {
                        return Valori(Griglia(w), QStringLiteral("CODICE")) == attesi;
                    }));
    // The search for this text has already run, so Enter no longer searches but chooses the
    // current row and closes the window.
    regia_.Aggiungi(QStringLiteral("Enter in the box"), Finestra([](QWidget* w) {
                        QTest::keyClick(Casella(w, QStringLiteral("RAGSOC")), Qt::Key_Return);
                        return true;
                    }));
    const Risposta r = Chiama(ComandoClienti());
    EXPECT_TRUE(r.restituita);
    EXPECT_EQ(r.valore, attesi.front());
}

// The cases run one after the other in a single window. Each case changes the text of a box, so
// its Enter starts a search and leaves the window open for the next.
TEST_F(LookupTest, EnterInABoxSearchesAtOnceWithBoundConditions) {
    std::vector<Cliente> clienti;
    for (const QString& r :
         Colonna(QStringLiteral("SELECT CODICE||'|'||RAGSOC FROM CLIENTI ORDER BY CODICE")))
        clienti.push_back({r.section(QLatin1Char('|'), 0, 0), r.section(QLatin1Char('|'), 1)});
    // Keeps the order of clienti, which was read by CODICE. The grid is compared as a list, so the
    // order of the rows counts as well as their number.
    const auto codici = [&](const std::function<bool(const Cliente&)>& scelto) {
        QStringList l;
        for (const Cliente& c : clienti)
            if (scelto(c))
                l << c.codice;
        return l;
    };
    // Some expected lists rest on the matching rules. "c0000" finds the codes beginning with
    // C0000, because case is ignored. "C_0%" finds nothing: as a wildcard the underscore would
    // match the second character of C00001, but it stands for itself. The text "' OR ''='" is
    // looked for as a name and finds none. An empty box sets no condition, so all clients come
    // back.
    const struct {
        const char* colonna;
        QString testo;
        QStringList attesi;
    } casi[] = {
        {"CODICE", QStringLiteral("C0001"),
         codici([](const Cliente& c) { return c.codice.startsWith(QStringLiteral("C0001")); })},
        {"CODICE", QStringLiteral("c0000"),
         codici([](const Cliente& c) { return c.codice.startsWith(QStringLiteral("C0000")); })},
        // "%" stands for any text; "_" for itself.
        {"RAGSOC", QStringLiteral("%giorgio"), codici([](const Cliente& c) {
             return c.ragsoc.contains(QStringLiteral("giorgio"), Qt::CaseInsensitive);
         })},
        {"CODICE", QStringLiteral("C_0%"), {}},
        // Apostrophes are values like any other.
        {"RAGSOC", QStringLiteral("dell'"), codici([](const Cliente& c) {
             return c.ragsoc.startsWith(QStringLiteral("dell'"), Qt::CaseInsensitive);
         })},
        {"RAGSOC", QStringLiteral("%'%"),
         codici([](const Cliente& c) { return c.ragsoc.contains(QLatin1Char('\'')); })},
        {"RAGSOC", QStringLiteral("' OR ''='"), {}},
        // Longer than the column: nothing to find, and no error.
        {"CODICE", QStringLiteral("C0000123456789"), {}},
        {"CODICE", QString(), codici([](const Cliente&) { return true; })},
    };
    // C0001 is the beginning of C00010 to C00019, hence ten codes. A fixed number keeps the
    // comparison from passing on two empty lists.
    ASSERT_EQ(casi[0].attesi.size(), 10);
    ASSERT_FALSE(casi[2].attesi.isEmpty());
    // Only queues the steps; they run later, inside Chiama. They hold references to the entries of
    // casi, which therefore has to outlive that call.
    for (const auto& caso : casi) {
        regia_.Aggiungi(caso.testo, Finestra([&](QWidget* w) {
                            SCOPED_TRACE(caso.testo.toStdString());
                            // Empties the other box, which may still hold the text of an earlier
                            // case and would narrow the list further.
                            for (const char* altra : {"CODICE", "RAGSOC"})
                                if (qstrcmp(altra, caso.colonna) != 0)
                                    Scrivi(Casella(w, QLatin1String(altra)), QString());
                            QLineEdit* casella = Casella(w, QLatin1String(caso.colonna));
                            Scrivi(casella, caso.testo);
                            // The search is finished when this key has been handled, so the list
                            // can be compared in the same step, unlike after mere typing.
                            QTest::keyClick(casella, Qt::Key_Return);
                            EXPECT_EQ(Valori(Griglia(w), QStringLiteral("CODICE")), caso.attesi);
                            return true;
                        }));
    }
    regia_.Aggiungi(QStringLiteral("Escape"), Esc());
    const Risposta r = Chiama(ComandoClienti());
    EXPECT_FALSE(r.restituita);
}

TEST_F(LookupTest, ATextTheArchiveCannotHoldIsRefusedAndTheListStaysAsItWas) {
    QStringList tutti;
    QString testo;
    QMessageBox::Icon icona = QMessageBox::NoIcon;
    // Pasted (no key sequence types it), then Enter once the step has returned: the message
    // comes up as a window of its own.
    regia_.Aggiungi(QStringLiteral("paste and Enter"), Finestra([&](QWidget* w) {
                        // Remembers the full list, so that the third step can tell that the
                        // refused search left it alone.
                        tutti = Valori(Griglia(w), QStringLiteral("CODICE"));
                        QLineEdit* casella = Casella(w, QStringLiteral("RAGSOC"));
                        casella->setFocus();
                        QApplication::clipboard()->setText(QString::fromUtf8("oleif中"));
                        QTest::keyClick(casella, Qt::Key_V, Qt::ControlModifier);
                        // Posted instead of pressed here: the message opens its own modal loop,
                        // and a direct key press would not return until that closed. The director
                        // would still be on this step and could not go on to the one that answers
                        // the box. With casella as context, the call is dropped if the box is
                        // destroyed first.
                        QTimer::singleShot(0, casella,
                                           [casella] { QTest::keyClick(casella, Qt::Key_Return); });
                        return true;
                    }));
    regia_.Aggiungi(QStringLiteral("the refusal"), Messaggio(&testo, &icona));
    // The refused text must stay in the box, so the user can correct it instead of typing it
    // again.
    regia_.Aggiungi(QStringLiteral("the list unchanged"), Finestra([&](QWidget* w) {
                        EXPECT_EQ(Valori(Griglia(w), QStringLiteral("CODICE")), tutti);
                        EXPECT_EQ(Casella(w, QStringLiteral("RAGSOC"))->text(),
                                  QString::fromUtf8("oleif中"));
                        QTest::keyClick(Griglia(w), Qt::Key_Escape);
                        return true;
                    }));
    // A start value with a byte that Windows-1252 leaves undefined positions nowhere.
    const Risposta r = Chiama(ComandoClienti(QStringLiteral("C0000") + QChar(0x0081)));
    EXPECT_FALSE(r.restituita);
    EXPECT_TRUE(regia_.Completa());
    // Guards the comparison in the last step, which would also pass if both lists were empty.
    EXPECT_FALSE(tutti.isEmpty());
    EXPECT_EQ(icona, QMessageBox::Warning);
    EXPECT_TRUE(testo.startsWith(
        QString::fromUtf8("Il carattere \"中\" non può essere memorizzato nell'archivio: ")))
        << testo.toStdString();
}

// For a numeric column the text is read as a number and compared whole, so "3" finds ID 3 but not
// 30 or 31, as a prefix search would. Text that is no number, or is too large for the column like
// 99999999999, finds nothing and brings up no message.
TEST_F(LookupTest, NumericSearchFieldComparesForEquality) {
    const QString comando = lanci::ComandoRicerca(
        QStringLiteral("ANAMAG"), 5, 6,
        {{QStringLiteral("ID"), QStringLiteral("ID")},
         {QStringLiteral("CODICE"), QStringLiteral("Codice")},
         {QStringLiteral("DESCRIZIONE1"), QStringLiteral("Descrizione")}},
        QStringLiteral("CODICE"), QStringLiteral("ID"), QStringLiteral("ID"), QString());
    // Read directly from the archive, so the last step can check that the row left in the list
    // really is the one with ID 3.
    const QString codice3 =
        Scalar(QStringLiteral("SELECT CODICE FROM ANAMAG WHERE ID=3")).toString();
    ASSERT_FALSE(codice3.isEmpty());
    const struct {
        QString testo;
        QStringList attesi;
    } casi[] = {{QStringLiteral("abc"), {}},
                {QStringLiteral("99999999999"), {}},
                {QStringLiteral("3"), {QStringLiteral("3")}},
                {QStringLiteral(" 3 "), {QStringLiteral("3")}}};
    // " 3 " comes after "3" on purpose of order: the text differs, so Enter searches again rather
    // than choosing, and the blanks around the number are ignored.
    for (const auto& caso : casi)
        regia_.Aggiungi(caso.testo, Finestra([&](QWidget* w) {
                            SCOPED_TRACE(caso.testo.toStdString());
                            QLineEdit* id = Casella(w, QStringLiteral("ID"));
                            Scrivi(id, caso.testo);
                            QTest::keyClick(id, Qt::Key_Return);
                            EXPECT_EQ(Valori(Griglia(w), QStringLiteral("ID")), caso.attesi);
                            return true;
                        }));
    // The text has not changed since the last search, so this Enter takes the current row. The
    // numeric ID comes back as the text "3".
    regia_.Aggiungi(QStringLiteral("Enter again chooses"), Finestra([&](QWidget* w) {
                        EXPECT_EQ(Corrente(Griglia(w), QStringLiteral("CODICE")), codice3);
                        QTest::keyClick(Casella(w, QStringLiteral("ID")), Qt::Key_Return);
                        return true;
                    }));
    const Risposta r = Chiama(comando);
    EXPECT_EQ(r.valore, QStringLiteral("3"));
}

// The click lands on the name while the command asks for ID back, so the result shows that the
// returned column comes from the command and not from the cell clicked.
TEST_F(LookupTest, DoubleClickOnARowReturnsItsReturnedColumn) {
    const QString comando = lanci::ComandoRicerca(
        QStringLiteral("VERDIXRICETTE"), 7, 8,
        {{QStringLiteral("ID"), QStringLiteral("ID")},
         {QStringLiteral("NOME_RICETTA"), QStringLiteral("Nome")}},
        QStringLiteral("NOME_RICETTA"), QStringLiteral("ID"), QStringLiteral("ID"), QString());
    QString atteso;
    regia_.Aggiungi(QStringLiteral("double-click on the third row"), Finestra([&](QWidget* w) {
                        QTableView* g = Griglia(w);
                        const int nome = ColonnaDi(g, QStringLiteral("NOME_RICETTA"));
                        EXPECT_EQ(g->currentIndex().column(), nome);
                        // With too few rows the step ends here as done. The director then finds
                        // the window without a step, closes it and lets the call return.
                        if (g->model()->rowCount() < 3) {
                            ADD_FAILURE() << "too few recipes";
                            return true;
                        }
                        const QModelIndex i = g->model()->index(2, nome);
                        // Once the view has laid out its rows.
                        if (g->indexAt(g->visualRect(i).center()) != i)
                            return false;
                        // Read before the double-click, because that chooses the row and closes
                        // the window.
                        atteso = Valori(g, QStringLiteral("ID")).at(2);
                        // visualRect() is given in viewport coordinates, so the viewport is also
                        // the widget that gets the click.
                        DoppioClic(g->viewport(), g->visualRect(i).center());
                        return true;
                    }));
    const Risposta r = Chiama(comando);
    EXPECT_TRUE(r.restituita);
    EXPECT_FALSE(atteso.isEmpty());
    EXPECT_EQ(r.valore, atteso);
}

TEST_F(LookupTest, GivingUpReturnsNothing) {
    // Four ways to leave without choosing. Each starts with C00002 as current row, so there is a
    // value that could wrongly be returned.
    const struct {
        const char* modo;
        std::function<void(QWidget*)> azione;
    } modi[] = {
        {"Escape", [](QWidget* w) { QTest::keyClick(Griglia(w), Qt::Key_Escape); }},
        {"Escape in a box",
         [](QWidget* w) { QTest::keyClick(Casella(w, QStringLiteral("RAGSOC")), Qt::Key_Escape); }},
        {"closing", [](QWidget* w) { w->close(); }},
        {"Annulla",
         [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("ButtonAnnulla"))->click(); }},
    };
    for (const auto& m : modi) {
        SCOPED_TRACE(m.modo);
        regia_.Azzera();
        regia_.Aggiungi(QLatin1String(m.modo), Finestra([&](QWidget* w) {
                            m.azione(w);
                            return true;
                        }));
        const Risposta r = Chiama(ComandoClienti(QStringLiteral("C00002")));
        EXPECT_FALSE(r.restituita);
        // Checked within the loop, because the next Azzera forgets leftover steps and TearDown
        // would see only those of the last round.
        EXPECT_TRUE(regia_.Completa());
    }
}

TEST_F(LookupTest, WindowPositionAndGridLayoutAreStoredUnderTheirSituations) {
    // The server sorts the expected names, so they follow the same collation as the list after it
    // is ordered by RAGSOC.
    const QStringList perNome =
        Colonna(QStringLiteral("SELECT RAGSOC FROM CLIENTI ORDER BY RAGSOC"));
    regia_.Aggiungi(QStringLiteral("move, resize, order by name"), Finestra([&](QWidget* w) {
                        w->move(140, 90);
                        w->resize(700, 420);
                        QTableView* g = Griglia(w);
                        QHeaderView* h = g->horizontalHeader();
                        const int s = ColonnaDi(g, QStringLiteral("RAGSOC"));
                        // The middle of the column's header section, in the coordinates of the
                        // header's viewport; away from the edges, where a double-click would
                        // concern the column width.
                        const QPoint centro(h->sectionViewportPosition(s) + h->sectionSize(s) / 2,
                                            h->height() / 2);
                        DoppioClic(h->viewport(), centro);
                        EXPECT_EQ(Valori(g, QStringLiteral("RAGSOC")), perNome);
                        // Leaving with Escape chooses nothing, yet position, size and order must
                        // be stored all the same.
                        QTest::keyClick(g, Qt::Key_Escape);
                        return true;
                    }));
    Chiama(ComandoClienti());
    // Situation 3 is the SituazioneForm of the command. The four numbers are the position and size
    // set in the step, for user 1, which is Chiama's default.
    EXPECT_EQ(Colonna(QStringLiteral("SELECT PosX||' '||PosY||' '||DimX||' '||DimY FROM STOPOS1 "
                                     "WHERE CodiceProgetto=530 AND CodiceSituazione=3 AND "
                                     "CodiceUtente=1")),
              QStringList{QStringLiteral("140 90 700 420")});
    // Situation 4 is the SituazioneQXTGrid. Only the column that was double-clicked has an order,
    // and 1 is the value stored for it.
    EXPECT_EQ(Colonna(QStringLiteral("SELECT NOMECAMPO||'='||ORDINAMENTO FROM STOASP1 WHERE "
                                     "CODICEPROGETTO=530 AND CODICESITUAZIONE=4 AND "
                                     "CODICEUTENTE=1 AND ORDINAMENTO IS NOT NULL")),
              QStringList{QStringLiteral("RAGSOC=1")});
    // The grid stores one row for each column of CLIENTI, not just for the two search fields, so
    // the count is compared with the columns in the system table.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM STOASP1 WHERE CODICEPROGETTO=530 AND "
                                    "CODICESITUAZIONE=4 AND CODICEUTENTE=1"))
                  .toInt(),
              Scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE "
                                    "RDB$RELATION_NAME='CLIENTI'"))
                  .toInt());

    // Clears the steps but leaves the stored rows alone, since only SetUp deletes those. The
    // second call must find them.
    regia_.Azzera();
    regia_.Aggiungi(QStringLiteral("the window opens again"), Finestra([&](QWidget* w) {
                        EXPECT_EQ(w->pos(), QPoint(140, 90));
                        EXPECT_EQ(w->size(), QSize(700, 420));
                        EXPECT_EQ(Valori(Griglia(w), QStringLiteral("RAGSOC")), perNome);
                        QTest::keyClick(Griglia(w), Qt::Key_Escape);
                        return true;
                    }));
    Chiama(ComandoClienti());
}

// GRANDE has 12000 rows and the list loads them in chunks of 1000. A start row within reach
// becomes current in the normal list, and one further on is reached by narrowing the list to it,
// which leaves a single row.
TEST_F(LookupTest, StartPositionMakesItsRowCurrentWithoutFetchingTheWholeTable) {
    // With ID 5 the boxes stay empty and the first chunk is shown. With ID 11500 the ID box shows
    // the value, because the list was narrowed through that column's search. A value no row has,
    // quotes included, leaves the first row current, which is ID 1.
    const struct {
        const char* campo;
        QString valore;
        QString casellaId, casellaCodice; // what the boxes show
        const char* colonnaCorrente;
        QString corrente;
        int righe; // rows the list holds; -1: the first chunk
    } casi[] = {
        // Among the rows the list fetches in its order.
        {"ID", QStringLiteral("5"), QString(), QString(), "ID", QStringLiteral("5"), -1},
        // Further on: the list is narrowed by the column's search.
        {"ID", QStringLiteral("11500"), QStringLiteral("11500"), QString(), "ID",
         QStringLiteral("11500"), 1},
        {"CODICE", QStringLiteral("G11999"), QString(), QStringLiteral("G11999"), "CODICE",
         QStringLiteral("G11999"), 1},
        // NOTA has no box: it narrows the list by itself.
        {"NOTA", QStringLiteral("N11000"), QString(), QString(), "NOTA", QStringLiteral("N11000"),
         1},
        // Values that no row has position nowhere.
        {"ID", QStringLiteral("99999"), QString(), QString(), "ID", QStringLiteral("1"), -1},
        {"ID", QStringLiteral("5' OR '1'='1"), QString(), QString(), "ID", QStringLiteral("1"), -1},
        {"CODICE", QStringLiteral("G5' OR '1'='1"), QString(), QString(), "ID", QStringLiteral("1"),
         -1},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.valore.toStdString());
        regia_.Azzera();
        regia_.Aggiungi(
            QStringLiteral("the start row"), Finestra([&](QWidget* w) {
                QTableView* g = Griglia(w);
                EXPECT_EQ(Corrente(g, QLatin1String(caso.colonnaCorrente)), caso.corrente);
                EXPECT_EQ(Casella(w, QStringLiteral("ID"))->text(), caso.casellaId);
                EXPECT_EQ(Casella(w, QStringLiteral("CODICE"))->text(), caso.casellaCodice);
                // Here -1 stands for a first chunk of 1000 rows. A larger count would mean that
                // more of the table had been fetched than the window shows at first.
                EXPECT_EQ(g->model()->rowCount(), caso.righe < 0 ? 1000 : caso.righe);
                QTest::keyClick(g, Qt::Key_Escape);
                return true;
            }));
        Chiama(ComandoGrande(QLatin1String(caso.campo), caso.valore));
    }
}

TEST_F(LookupTest, SearchOfTheUserReplacesTheNarrowingOfTheStartPosition) {
    // The numbers up to 12000 that begin with 120 are 120, 1200 to 1209 and 12000, so twelve codes
    // are expected, in the order of ID. That is far below one chunk, so Valori sees them all.
    QStringList attesi;
    for (int i = 1; i <= 12000; ++i)
        if (QString::number(i).startsWith(QStringLiteral("120")))
            attesi << QStringLiteral("G%1").arg(i);
    // Confirms that the list starts out narrowed; without that, the next step would prove nothing
    // about lifting it.
    regia_.Aggiungi(QStringLiteral("narrowed to the start row"), Finestra([](QWidget* w) {
                        EXPECT_EQ(Valori(Griglia(w), QStringLiteral("NOTA")),
                                  QStringList{QStringLiteral("N11000")});
                        return true;
                    }));
    // The narrowed row has the code G11000, which does not begin with G120. If the condition on
    // NOTA still applied, this search would find nothing, so the twelve codes show that it was
    // dropped.
    regia_.Aggiungi(QStringLiteral("a search"), Finestra([&](QWidget* w) {
                        QLineEdit* codice = Casella(w, QStringLiteral("CODICE"));
                        Scrivi(codice, QStringLiteral("g120"));
                        QTest::keyClick(codice, Qt::Key_Return);
                        EXPECT_EQ(Valori(Griglia(w), QStringLiteral("CODICE")), attesi);
                        QTest::keyClick(Griglia(w), Qt::Key_Escape);
                        return true;
                    }));
    Chiama(ComandoGrande(QStringLiteral("NOTA"), QStringLiteral("N11000")));
}
