/*
 * Holds the working context that an opening of the module shares with its parts: six database
 * connections, the current user and MemTabX, an in-memory table of named values. The constructor
 * wires the connections and opens the user database; a caller then picks a user, fills MemTabX
 * with Inserisci or the copying methods, and connects the archives whose paths MemTabX names. The
 * user methods share QueryUser and TransazioneUser, so each closes the query before giving it new
 * SQL, and those that need current data restart the transaction first. NumUser, NomeUser and Ditta
 * select the rows, so a user must be set before parameters are read or written. Archive values
 * live in the table TABX of IBDatabase1 and are reached by name alone or by project, situation,
 * name and user.
 */
#include "TabX.h"

#include "DatabaseLocation.h"
#include "Formats.h"
#include "IBX.h"
#include "IniFile.h"
#include "Library.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Paths.h"
#include "SiblingAbi.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString Num(int64_t n) {
    return QString::number(n);
}

// Libraries loaded by AvviaFunzXDll stay loaded for the life of the process: what they started
// may still be running on their code.
std::vector<std::unique_ptr<TLibrary>>& LibrerieAvviate() {
    // A function-local static is built on the first call, so no library list exists until
    // something is launched. Entries are only ever added, and a library launched twice has two
    // entries.
    static std::vector<std::unique_ptr<TLibrary>> librerie;
    return librerie;
}

// A query object for one read or write on a connection, freed by its caller's scope.
std::unique_ptr<TIBQuery> NuovaQuery(TIBDatabase* db, TIBTransaction* t, const QStringList& sql) {
    // The query has no owner object, so the unique_ptr alone frees it, also when an exception
    // leaves the caller. It comes back with its SQL set but not run: the caller binds the
    // parameters, then opens or executes it.
    auto q = std::make_unique<TIBQuery>();
    q->SetDatabase(db);
    q->SetTransaction(t);
    q->SQL = sql;
    return q;
}

// An invalid QVariant is what the fields and parameters here take as null, so an empty text and a
// missing value are stored alike.
QVariant TestoONull(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

void Errore(const QString& testo) {
    ShowMessage(MsgType::Error, testo, MsgButtons::Ok);
}

// Texts of MemTabX entries converted to their fields' types with the module's conversion
// settings. An empty text leaves the field null, and so does a text that does not convert: the
// table holds named values for the parts of the module, and one unreadable value must not stop
// the others from being kept. A number with decimals keeps its nearest integer.
QVariant InteroDaTesto(const QString& s) {
    if (s.trimmed().isEmpty())
        return {};
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53; a longer code sent through the float branch could lose its last digits.
    if (auto v = formats::TryStrToInt64(s))
        return QVariant(qlonglong(*v));
    // llround rounds halves away from zero, so a value of 2.5 is kept as 3 and -2.5 as -3.
    if (auto f = formats::TryStrToFloat(s))
        return QVariant(qlonglong(std::llround(*f)));
    return {};
}
// Used for the levels and the user number. Unlike InteroDaTesto it has no second reading for
// decimals: what TryStrToInt refuses becomes null.
QVariant PiccoloDaTesto(const QString& s) {
    if (s.trimmed().isEmpty())
        return {};
    if (auto v = formats::TryStrToInt(s))
        return QVariant(int(*v));
    return {};
}
QVariant DataDaTesto(const QString& s) {
    if (s.trimmed().isEmpty())
        return {};
    // Ten characters hold a date with two-digit day and month and a four-digit year, so
    // "05/03/2021 14:20" is cut to "05/03/2021" and its time is dropped.
    if (auto d = formats::TryStrToDate(s.trimmed().left(10)))
        return QVariant(*d);
    // Reached when the cut falls in the wrong place: "1/2/2020 10:30" is cut to "1/2/2020 1",
    // which is no date, while the whole text can still be read as a date with a time.
    if (auto dt = formats::TryStrToDateTime(s))
        return QVariant(dt->date());
    return {};
}

} // namespace

// Replaces each apostrophe with an acute accent (U+00B4), one character for one, so the length of
// the text stays the same. Nothing in these methods turns the accent back, so a value saved with
// an apostrophe is read back with the accent.
QString SostituisciApici(const QString& testo) {
    QString r = testo;
    r.replace(QLatin1Char('\''), QChar(0x00B4));
    return r;
}

QString FileIniDorvane(const QString& percorsoEseguibile) {
    QString dir = paths::ExtractFileDir(percorsoEseguibile);
    // Trailing separators are removed so that the join below has exactly one. A path made of
    // separators alone ends up empty and takes the fallback instead of pointing at a folder in the
    // root.
    while (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\')))
        dir.chop(1);
    const QString logErr = dir + QStringLiteral("/ini_log_err");
    // Only the folder is tested, not the INI file. Where ini_log_err exists, its dorvane.ini is
    // the answer even if nobody has written it yet.
    if (!dir.isEmpty() && QFileInfo(paths::ToNative(logErr)).isDir())
        return paths::ToNative(logErr + QStringLiteral("/dorvane.ini"));
    return paths::DorvaneIniFallback();
}

TTabXForm::TTabXForm(QObject* owner) : QObject(owner) {
    // MemTabX and QueryUser have this object as parent, while the databases and transactions are
    // created without one. That is why LiberaComponenti deletes the latter by hand and merely
    // closes MemTabX, which QObject frees later.
    MemTabX = new TRxMemoryData(this);
    MemTabX->setObjectName(QStringLiteral("MemTabX"));
    IBDatabase1 = new TIBDatabase;
    IBTransaction1 = new TIBTransaction;
    IBTransaction1->SetDefaultDatabase(IBDatabase1);
    // Concurrency is snapshot isolation: a transaction goes on seeing the data as it was when it
    // started. Rows committed later by others stay invisible until a new transaction begins, which
    // is why several methods call RiavviaTransazioneUtente before reading.
    IBTransaction1->Params = {QStringLiteral("isc_tpb_concurrency"),
                              QStringLiteral("isc_tpb_nowait")};
    IBDatabase1->SetDefaultTransaction(IBTransaction1);
    // The arrays hold the addresses of the member pointers, so the loop can fill the members
    // themselves. Position i in both arrays must name the same pair, since each transaction is
    // tied to the database at its own index.
    TIBDatabase** dbs[] = {&IBDatabase2, &IBDatabase3, &IBDatabase4, &IBDatabase5};
    TIBTransaction** trs[] = {&IBTransaction2, &IBTransaction3, &IBTransaction4, &IBTransaction5};
    // Every transaction of the context writes without waiting on a row that another connection
    // holds: the write is refused at once and the window never blocks.
    for (int i = 0; i < 4; ++i) {
        *dbs[i] = new TIBDatabase;
        *trs[i] = new TIBTransaction;
        (*trs[i])->Params = IBTransaction1->Params;
        (*trs[i])->SetDefaultDatabase(*dbs[i]);
        (*dbs[i])->SetDefaultTransaction(*trs[i]);
    }
    IBDatabaseUser = new TIBDatabase;
    TransazioneUser = new TIBTransaction;
    TransazioneUser->Params = IBTransaction1->Params;
    TransazioneUser->SetDefaultDatabase(IBDatabaseUser);
    IBDatabaseUser->SetDefaultTransaction(TransazioneUser);
    QueryUser = new TIBQuery(this);
    QueryUser->setObjectName(QStringLiteral("QueryUser"));
    QueryUser->SetDatabase(IBDatabaseUser);
    QueryUser->SetTransaction(TransazioneUser);

    // When a constructor throws, the destructor of the class does not run, so the connections made
    // above would leak without this handler. All the components exist before the try begins, so
    // LiberaComponenti finds every pointer set.
    try {
        Inizializza();
    } catch (...) {
        // A read that fails reaches the caller, who never gets the object to free.
        LiberaComponenti();
        throw;
    }
}

// Runs once, from the constructor, after the components are wired. A user database that does not
// open is reported but does not stop the method: MemTabX is still defined and opened. An exception
// from the query on the system tables goes up to the constructor, which frees the components.
void TTabXForm::Inizializza() {
    const QString base = paths::BaseDirectory();
    FileVerde = paths::ToNative(base + QStringLiteral("Grafica\\Verde.bmp"));
    FileRosso = paths::ToNative(base + QStringLiteral("Grafica\\Rosso.bmp"));
    const QString dirUtenti = paths::ToNative(base + QStringLiteral("user"));
    // The folder has to exist before the next step, because a database file cannot be created in a
    // missing directory.
    if (!QFileInfo(dirUtenti).isDir())
        QDir().mkpath(dirUtenti);

    userDbOpen_ = ApriOCreaDatabase(*IBDatabaseUser, base + QStringLiteral("user\\"),
                                    QStringLiteral("user.fdb"));
    if (!userDbOpen_)
        Errore(QStringLiteral("Errore inizializzazione database utenti"));

    // Without the user database there is nothing to look into; the reads that follow fail and the
    // opening ends (DatabaseUtentiAperto tells it).
    if (userDbOpen_) {
        // RDB$RELATIONS is the server's own list of tables. Unquoted names are stored there in
        // capitals, so the literal must be written in capitals to match.
        QueryUser->SQL = {QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"),
                          QStringLiteral("WHERE RDB$RELATION_NAME='TABSCRIPT'")};
        QueryUser->Open();
        const bool esiste = !QueryUser->IsEmpty();
        QueryUser->Close();
        if (!esiste) {
            try {
                TIBSQL crea;
                crea.Database = IBDatabaseUser;
                crea.Transaction = TransazioneUser;
                // With the parameter check off, the statement is sent without a search for named
                // parameters; it has none.
                crea.ParamCheck = false;
                crea.SQL = {QStringLiteral("CREATE TABLE TABSCRIPT ("),
                            QStringLiteral("PROGETTO VARCHAR(15) NOT NULL,"),
                            QStringLiteral("SCRIPTFORM VARCHAR(15) NOT NULL,"),
                            QStringLiteral("CONTESTO SMALLINT NOT NULL,"),
                            QStringLiteral("UTENTE VARCHAR(15) NOT NULL,"),
                            QStringLiteral("DESCRIZIONESITUAZIONE BLOB,"),
                            QStringLiteral("SCRIPT BLOB,"),
                            QStringLiteral("MODIFICATODAUTENTE SMALLINT,"),
                            QStringLiteral("DATAULTIMAMODIFICA DATE,"),
                            QStringLiteral("STATUS SMALLINT,"),
                            QStringLiteral("CONSTRAINT PUXTAB_CHIAVEPRIMARIA PRIMARY KEY "
                                           "(PROGETTO,SCRIPTFORM,CONTESTO,UTENTE))")};
                crea.ExecQuery();
                // The server makes a new table usable by other statements once the transaction
                // that created it is committed, so the commit has to come before any call to
                // IniScriptForm.
                TransazioneUser->Commit();
            } catch (const std::exception&) {
                if (TransazioneUser->InTransaction())
                    TransazioneUser->Rollback();
                // A failed creation is shown but not thrown, so the opening goes on. Later calls
                // that read TABSCRIPT then fail on their own, and the creation is tried again at
                // the next opening.
                Errore(QStringLiteral(
                    "Errore interno di CREATE: impossibile creare la tabella TABSCRIPT"));
            }
        }
    }

    // The columns have to be defined before Open builds the table. Codice numbers itself and is
    // never set by these methods. Tipo, Nome and Utente together identify an entry for Inserisci;
    // the remaining columns are its values.
    auto& defs = MemTabX->FieldDefs();
    defs.Add(QStringLiteral("Codice"), TFieldType::ftAutoInc);
    defs.Add(QStringLiteral("Tipo"), TFieldType::ftString, 10);
    defs.Add(QStringLiteral("Nome"), TFieldType::ftString, 64);
    defs.Add(QStringLiteral("Numero"), TFieldType::ftLargeint);
    defs.Add(QStringLiteral("Testo"), TFieldType::ftString, 128);
    defs.Add(QStringLiteral("Data"), TFieldType::ftDate);
    defs.Add(QStringLiteral("Memo"), TFieldType::ftMemo);
    defs.Add(QStringLiteral("Livello1"), TFieldType::ftSmallint);
    defs.Add(QStringLiteral("Livello2"), TFieldType::ftSmallint);
    defs.Add(QStringLiteral("Utente"), TFieldType::ftSmallint);
    MemTabX->Open();
}

TTabXForm::~TTabXForm() {
    LiberaComponenti();
}

// Called by the destructor, or by the constructor when initialisation fails, and never by both for
// one object. It is noexcept, so whatever a Close throws has to be caught inside: an exception
// leaving it would end the process.
void TTabXForm::LiberaComponenti() noexcept {
    // The own datasets go first; closing each connection then closes the datasets of other
    // objects still open on it and ends its transactions; then the components go.
    delete QueryUser;
    // Deleting QueryUser also removes it from this object's children, so QObject does not free it
    // a second time.
    QueryUser = nullptr;
    try {
        MemTabX->Close();
    } catch (...) {
    }
    // The two arrays run in parallel: the last loop deletes the transaction and then the database
    // at the same index, so an added connection must take the same place in both.
    TIBDatabase* dbs[] = {IBDatabase1, IBDatabase2, IBDatabase3,
                          IBDatabase4, IBDatabase5, IBDatabaseUser};
    TIBTransaction* trs[] = {IBTransaction1, IBTransaction2, IBTransaction3,
                             IBTransaction4, IBTransaction5, TransazioneUser};
    // Every connection is closed before any component is deleted, so objects that still use one of
    // them see it close while its transaction exists. Each Close has its own handler, so one that
    // fails does not keep the others open.
    for (TIBDatabase* db : dbs) {
        try {
            db->Close();
        } catch (...) {
            // The component's destructor drops what could not be detached.
        }
    }
    for (int i = 0; i < 6; ++i) {
        delete trs[i];
        delete dbs[i];
    }
}

// --- connections

bool TTabXForm::Connetti(TIBDatabase* db, const QString& percorso) {
    QString dir = paths::ExtractFileDir(percorso);
    // A separator is added only where it is missing. An empty folder is left empty, because a lone
    // backslash would move a bare file name to the root of the drive.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('\\')) && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('\\');
    const QString file = paths::ExtractFileName(percorso);
    // No path names no database: the connection is only closed, as every attempt begins, and no
    // database is created in whatever the current directory is.
    bool ok = false;
    if (percorso.trimmed().isEmpty()) {
        try {
            db->Close();
        } catch (const std::exception&) {
        }
    } else {
        ok = ApriOCreaDatabase(*db, dir, file);
    }
    if (!ok)
        Errore(QStringLiteral("Errore apertura archivio"));
    return ok;
}

// Takes the path itself, while ConnettiDatabase1 to ConnettiDatabase5 take the name of a MemTabX
// entry whose Testo holds the path. This method and ConnettiDatabase1 both act on IBDatabase1, so
// each replaces the connection made by the other.
bool TTabXForm::ConnettiDatabase0(const QString& percorso) {
    return Connetti(IBDatabase1, percorso);
}
bool TTabXForm::ConnettiDatabase1(const QString& nome) {
    // An entry that does not exist gives an empty path, so Connetti closes the connection, shows
    // the error and returns false. The same holds for the methods below.
    return Connetti(IBDatabase1, GetV(nome));
}
bool TTabXForm::ConnettiDatabase2(const QString& nome) {
    return Connetti(IBDatabase2, GetV(nome));
}
bool TTabXForm::ConnettiDatabase3(const QString& nome) {
    return Connetti(IBDatabase3, GetV(nome));
}
bool TTabXForm::ConnettiDatabase4(const QString& nome) {
    return Connetti(IBDatabase4, GetV(nome));
}
bool TTabXForm::ConnettiDatabase5(const QString& nome) {
    return Connetti(IBDatabase5, GetV(nome));
}

// --- current user

void TTabXForm::RiavviaTransazioneUtente() {
    if (TransazioneUser->InTransaction())
        TransazioneUser->Rollback();
    TransazioneUser->StartTransaction();
}

// Sets the three user fields together, and the order matters: the name comes from the number and
// Ditta from the name. A number that is not in UTENTI is kept in NumUser with an empty name, and
// Ditta is then looked up by that empty name.
void TTabXForm::SetUserPerNum(int32_t numero) {
    NumUser = numero;
    NomeUser = NomeUserPerNum(numero);
    Ditta = DittaUserPerNome(NomeUser);
}

void TTabXForm::SetUserPerNome(const QString& nome) {
    // The name is turned into its number first, and the name is then read back from the table. An
    // unknown name gives 0, so NumUser becomes 0 and the former user is no longer current.
    SetUserPerNum(NumUserPerNome(nome));
}

QString TTabXForm::NomeUserPerNum(int32_t numero) {
    QueryUser->Close();
    QueryUser->SQL = {QStringLiteral("SELECT NOMEUTENTE FROM UTENTI"),
                      QStringLiteral("WHERE (CODICE='") + Num(numero) + QStringLiteral("')")};
    // Reads within the transaction already running, without restarting it, so a user added by
    // others after that snapshot began is not found here.
    QueryUser->Open();
    const QString r = QueryUser->IsEmpty() ? QString() : QueryUser->Field(0)->AsString();
    QueryUser->Close();
    return r;
}

int32_t TTabXForm::NumUserPerNome(const QString& nome) {
    QueryUser->Close();
    QueryUser->SQL = {QStringLiteral("SELECT CODICE FROM UTENTI"),
                      QStringLiteral("WHERE (NOMEUTENTE=:NOMEUTENTE)")};
    QueryUser->Params().Set(QStringLiteral("NOMEUTENTE"), nome);
    QueryUser->Open();
    // 0 stands for "no such user", so callers cannot tell it from a user whose code is 0.
    const int32_t r = QueryUser->IsEmpty() ? 0 : QueryUser->Field(0)->AsInteger();
    QueryUser->Close();
    return r;
}

QString TTabXForm::DittaUserPerNome(const QString& nome) {
    QueryUser->Close();
    // The restart gives the lookup the present row. As SetUserPerNum ends with this method,
    // choosing a user also discards anything left uncommitted on the user database.
    RiavviaTransazioneUtente();
    QueryUser->SQL = {QStringLiteral("SELECT DITTA FROM UTENTI"),
                      QStringLiteral("WHERE (NOMEUTENTE=:NOMEUTENTE)")};
    QueryUser->Params().Set(QStringLiteral("NOMEUTENTE"), nome);
    QueryUser->Open();
    const QString r = QueryUser->IsEmpty() ? QString() : QueryUser->Field(0)->AsString();
    QueryUser->Close();
    return r;
}

// Does the same lookup as NomeUserPerNum but through a statement of its own, so QueryUser is not
// touched and the current user does not change.
QString TTabXForm::DecodificaNomeUser(int32_t numero) {
    TIBSQL s;
    s.Database = IBDatabaseUser;
    s.Transaction = TransazioneUser;
    s.ParamCheck = false;
    s.SQL = {QStringLiteral("SELECT NOMEUTENTE"), QStringLiteral("FROM UTENTI"),
             QStringLiteral("WHERE CODICE=") + Num(numero)};
    s.ExecQuery();
    return s.Eof() ? QString() : s.AsString(QStringLiteral("NOMEUTENTE"));
}

// Appends to the list without clearing it, so a caller that wants just the users must pass an
// empty one. The names come in the order of CODICE, not alphabetically.
void TTabXForm::CaricaUser(QStringList& lista) {
    QueryUser->Close();
    QueryUser->SQL = {QStringLiteral("SELECT NOMEUTENTE FROM UTENTI"),
                      QStringLiteral("ORDER BY CODICE")};
    QueryUser->Open();
    QueryUser->FetchAll();
    for (QueryUser->First(); !QueryUser->Eof(); QueryUser->Next())
        lista.append(QueryUser->Field(0)->AsString());
    QueryUser->Close();
}

bool TTabXForm::VerificaPasswordUser(const QString& nome, const QString& password) {
    QueryUser->Close();
    QueryUser->SQL = {QStringLiteral("SELECT PWDUTENTE FROM UTENTI"),
                      QStringLiteral("WHERE (NOMEUTENTE=:NOMEUTENTE)")};
    QueryUser->Params().Set(QStringLiteral("NOMEUTENTE"), nome);
    QueryUser->Open();
    if (QueryUser->IsEmpty()) {
        QueryUser->Close();
        return false;
    }
    const QString stored = QueryUser->Field(0)->AsString();
    QueryUser->Close();
    return stored.isEmpty() || stored == password;
}

int32_t TTabXForm::ProfiloSicurezzaUtente() {
    QueryUser->Close();
    // The profile is read on a new snapshot, so a change made by another connection since the
    // opening counts from the next call. A user who is not found gets 0.
    RiavviaTransazioneUtente();
    QueryUser->SQL = {QStringLiteral("SELECT PROFILOSICUREZZA"), QStringLiteral("FROM UTENTI"),
                      QStringLiteral("WHERE CODICE='") + Num(NumUser) + QStringLiteral("'")};
    QueryUser->Open();
    const int32_t r = QueryUser->IsEmpty() ? 0 : QueryUser->Field(0)->AsInteger();
    QueryUser->Close();
    return r;
}

// --- in-memory values

namespace {
// Moves to the first entry that matches; false when none does.
bool TrovaVoce(TRxMemoryData* m, const std::function<bool(TRxMemoryData*)>& match) {
    if (!m->Active())
        return false;
    for (m->First(); !m->Eof(); m->Next())
        if (match(m))
            return true;
    return false;
}
// Null equals only null, so an entry without a user is not the entry of user 0. Other values are
// compared as 64-bit integers, because the field and the converted argument may hold different
// integer types.
bool StessoValore(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toLongLong() == b.toLongLong();
}
// Compares the name exactly, capitals included, and ignores Tipo and Utente. If two entries share
// a name, the lookups built on this function all reach the earlier one.
bool PerNome(TRxMemoryData* m, const QString& nome) {
    return TrovaVoce(m, [&](TRxMemoryData* d) {
        return d->FieldByName(QStringLiteral("Nome"))->AsString() == nome;
    });
}
} // namespace

// Tells a missing entry from an empty one, which GetV and GetM cannot do because both cases give
// an empty string. Although const, it moves the current row of MemTabX, as those two do.
bool TTabXForm::HaVoce(const QString& nome) const {
    return PerNome(MemTabX, nome);
}

// Each pair gives the entry's name in MemTabX and the parameter's name in the user database.
// Entries already present keep their value, so calling this twice does no harm to later changes. A
// parameter that is not stored still creates its entry, with a null Testo, so that SetV can find
// it afterwards.
void TTabXForm::CopiaParametriUtente(
    std::initializer_list<std::pair<const char*, const char*>> voci) {
    const QString utente = QString::number(NumUser);
    for (const auto& [voce, parametro] : voci)
        if (!HaVoce(QLatin1String(voce)))
            Inserisci(QStringLiteral("SFT"), QLatin1String(voce), QString(),
                      CaricaParametro(QLatin1String(parametro)), QString(), QString(), QString(),
                      QString(), utente);
}

bool TTabXForm::ConnettiArchivio() {
    const QString archivio = GetV(QStringLiteral("Archivio"));
    // A server name cannot be checked as a local file, so only other names must exist on disk. The
    // check comes before the connection because Connetti goes through ApriOCreaDatabase, and a
    // mistyped path must lead to this warning and not to a new, empty archive.
    if (archivio.isEmpty() ||
        (!NomeSuServer(archivio) && !QFileInfo(paths::ToNative(archivio)).isFile())) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Attenzione: l'archivio non è stato trovato.") +
                        QLatin1Char('\n') + QStringLiteral("Impossibile procedere"),
                    MsgButtons::Ok);
        return false;
    }
    return ConnettiDatabase1(QStringLiteral("Archivio"));
}

QString TTabXForm::GetV(const QString& nome) const {
    return PerNome(MemTabX, nome) ? MemTabX->FieldByName(QStringLiteral("Testo"))->AsString()
                                  : QString();
}

QString TTabXForm::GetM(const QString& nome) const {
    return PerNome(MemTabX, nome) ? MemTabX->FieldByName(QStringLiteral("Memo"))->AsString()
                                  : QString();
}

bool TTabXForm::SetV(const QString& nome, const QString& testo) {
    // Changes existing entries only; false means that no entry has this name and nothing was
    // written. New entries come from Inserisci.
    if (!PerNome(MemTabX, nome))
        return false;
    MemTabX->Edit();
    MemTabX->FieldByName(QStringLiteral("Testo"))->SetValue(TestoONull(testo));
    MemTabX->Post();
    return true;
}

bool TTabXForm::SetM(const QString& nome, const QString& testo) {
    if (!PerNome(MemTabX, nome))
        return false;
    MemTabX->Edit();
    MemTabX->FieldByName(QStringLiteral("Memo"))->SetValue(TestoONull(testo));
    MemTabX->Post();
    return true;
}

// Updates the entry with the same Tipo, Nome and Utente, or appends one. In both cases all the
// value fields are written, so an empty argument clears what the entry held; to change a single
// field use SetV or SetM.
void TTabXForm::Inserisci(const QString& tipo, const QString& nome, const QString& numero,
                          const QString& testo, const QString& data, const QString& memo,
                          const QString& livello1, const QString& livello2, const QString& utente) {
    // TrovaVoce finds nothing in a closed table, so the table must be open before the search, or
    // an existing entry would be added again.
    if (!MemTabX->Active())
        MemTabX->Open();
    // The user is converted before the search, so the key compared is the key stored. A text that
    // does not convert becomes null and matches the entries that have no user.
    const QVariant ut = PiccoloDaTesto(utente);
    const bool trovata = TrovaVoce(MemTabX, [&](TRxMemoryData* d) {
        return d->FieldByName(QStringLiteral("Tipo"))->AsString() == tipo &&
               d->FieldByName(QStringLiteral("Nome"))->AsString() == nome &&
               StessoValore(d->FieldByName(QStringLiteral("Utente"))->Value(), ut);
    });
    if (trovata) {
        MemTabX->Edit();
    } else {
        MemTabX->Append();
        MemTabX->FieldByName(QStringLiteral("Tipo"))->SetValue(TestoONull(tipo));
        MemTabX->FieldByName(QStringLiteral("Nome"))->SetValue(TestoONull(nome));
        MemTabX->FieldByName(QStringLiteral("Utente"))->SetValue(ut);
    }
    MemTabX->FieldByName(QStringLiteral("Numero"))->SetValue(InteroDaTesto(numero));
    MemTabX->FieldByName(QStringLiteral("Testo"))->SetValue(TestoONull(testo));
    MemTabX->FieldByName(QStringLiteral("Data"))->SetValue(DataDaTesto(data));
    MemTabX->FieldByName(QStringLiteral("Memo"))->SetValue(TestoONull(memo));
    MemTabX->FieldByName(QStringLiteral("Livello1"))->SetValue(PiccoloDaTesto(livello1));
    MemTabX->FieldByName(QStringLiteral("Livello2"))->SetValue(PiccoloDaTesto(livello2));
    MemTabX->Post();
}

// --- host registration

bool TTabXForm::ScritturaHandleDiApertura(int32_t apertura, int64_t handle) {
    try {
        QueryUser->Close();
        // Starts from a new snapshot, because under snapshot isolation an UPDATE is refused when
        // the row was changed by someone else after the transaction began.
        RiavviaTransazioneUtente();
        QueryUser->SQL = {QStringLiteral("UPDATE ZOVRILOGFUNZ SET HANDLEFINESTRA='") + Num(handle) +
                              QStringLiteral("'"),
                          QStringLiteral("WHERE IDFINESTRA='") + Num(apertura) +
                              QStringLiteral("'")};
        QueryUser->ExecSQL();
        TransazioneUser->CommitRetaining();
        // True means that the statement ran and was committed, not that a row with this IDFINESTRA
        // existed. A row locked by another connection raises at once, since the transaction does
        // not wait, and gives false.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- per-user INI, scripts, libraries

void TTabXForm::SettaFileIni(const QString& sezione, const QString& chiave, const QString& valore) {
    const QString dir =
        paths::ToNative(paths::BaseDirectory() + QStringLiteral("DEZIRAZ\\USERCFG\\"));
    QDir().mkpath(dir);
    // The file name joins number and name: user 3 called ADMIN gets "3 ADMIN.INI". The current
    // user must therefore be set first, and a renamed user starts a new file.
    IniFile ini(dir + Num(NumUser) + QLatin1Char(' ') + NomeUser + QStringLiteral(".INI"));
    ini.WriteString(sezione, chiave, valore);
}

// Stores a script under its four-part key without overwriting one that is already there. With no
// row it inserts; with a row whose script is empty, or when forza is "1", it updates; otherwise it
// leaves the stored script alone. Database errors are not caught here and reach the caller.
void TTabXForm::IniScriptForm(const QString& progetto, const QString& scriptform,
                              const QString& contesto, const QString& utente, const QString& script,
                              const QString& forza) {
    // CONTESTO is bound as the text given; the server reads it as its number.
    auto chiave = [&](TIBSQL& s) {
        s.Params().Set(QStringLiteral("PROGETTO"), progetto);
        s.Params().Set(QStringLiteral("SCRIPTFORM"), scriptform);
        s.Params().Set(QStringLiteral("CONTESTO"), contesto);
        s.Params().Set(QStringLiteral("UTENTE"), utente);
    };
    const QString condizione = QStringLiteral("WHERE PROGETTO=:PROGETTO AND SCRIPTFORM=:SCRIPTFORM "
                                              "AND CONTESTO=:CONTESTO AND UTENTE=:UTENTE");
    TIBSQL cerca;
    cerca.Database = IBDatabaseUser;
    cerca.Transaction = TransazioneUser;
    cerca.SQL = {QStringLiteral("SELECT SCRIPT FROM TABSCRIPT"), condizione};
    chiave(cerca);
    cerca.ExecQuery();
    const bool trovata = !cerca.Eof();
    const bool vuoto = trovata && cerca.AsString(QStringLiteral("SCRIPT")).isEmpty();
    // The result is closed before the write, once both answers have been taken from it: whether
    // the row exists and whether its script is empty.
    cerca.Close();

    TIBSQL scrivi;
    scrivi.Database = IBDatabaseUser;
    scrivi.Transaction = TransazioneUser;
    if (!trovata) {
        scrivi.SQL = {QStringLiteral("INSERT INTO TABSCRIPT (PROGETTO,SCRIPTFORM,CONTESTO,UTENTE,"
                                     "DESCRIZIONESITUAZIONE,SCRIPT,MODIFICATODAUTENTE,"
                                     "DATAULTIMAMODIFICA,STATUS)"),
                      QStringLiteral("VALUES (:PROGETTO,:SCRIPTFORM,:CONTESTO,:UTENTE,NULL,:SCRIPT,"
                                     "NULL,:DATAULTIMAMODIFICA,NULL)")};
    } else if (vuoto || forza == QStringLiteral("1")) {
        scrivi.SQL = {QStringLiteral("UPDATE TABSCRIPT SET SCRIPT=:SCRIPT,"
                                     "DATAULTIMAMODIFICA=:DATAULTIMAMODIFICA"),
                      condizione};
    } else {
        return;
    }
    // The INSERT and the UPDATE use the same four key parameter names as the search, so one lambda
    // serves all three statements. Renaming a parameter in one text means renaming it in the
    // others.
    chiave(scrivi);
    scrivi.Params().Set(QStringLiteral("SCRIPT"), script);
    scrivi.Params().Set(QStringLiteral("DATAULTIMAMODIFICA"), QDate::currentDate());
    scrivi.ExecQuery();
    TransazioneUser->Commit();
}

void TTabXForm::AvviaFunzXDll(const QString& libreria, const QString& funzione, int32_t argomento) {
    auto lib = TLibrary::Load(libreria);
    if (!lib)
        return;
    // The byte array made from the name lives until the end of this statement, which is long
    // enough for the lookup.
    auto f = lib->Function<FunzioneXDll>(funzione.toLatin1().constData());
    // The library goes into the list before the call, so it stays loaded even if the function
    // throws or starts work that outlasts it. Moving the pointer does not affect f, which points
    // into the loaded library. A library without the function stays loaded too, and nothing is
    // called.
    LibrerieAvviate().push_back(std::move(lib));
    if (f)
        f(argomento);
}

void TTabXForm::LanciaStampaConDll(const QString& titolo, const QString& report,
                                   TDataSet* dataset) {
    // Here the library belongs to the local pointer and is released when the method returns,
    // unlike those started by AvviaFunzXDll. The print function must therefore have finished with
    // its code by the time it returns.
    auto lib = TLibrary::Load(QStringLiteral("Pamber"));
    // The title and the report name are passed through MemTabX, which the library can reach from
    // the context it receives. SetV does not create entries, so both must already exist there for
    // the texts to be kept.
    SetV(QStringLiteral("TitoloStampa"), titolo);
    SetV(QStringLiteral("NomeReport"), report);
    if (!lib)
        return;
    try {
        // The entry point depends on the exact class name: a TIBQuery goes to ShowPamber11FormD,
        // while any other dataset, or a null one, goes to ShowPamber11MemFormD.
        const bool query = dataset && dataset->ClassName() == QStringLiteral("TIBQuery");
        auto f =
            lib->Function<StampaDataSetDll>(query ? "ShowPamber11FormD" : "ShowPamber11MemFormD");
        if (f) {
            // The library wants the address of a variable that holds the context, so a local copy
            // of this is made. That address is valid only during the call.
            TTabXForm* contesto = this;
            f(dataset, &contesto);
        }
    } catch (...) {
        Errore(QStringLiteral("Errore nell'accesso alla DLL Pamber delle stampe"));
    }
}

// --- user parameters

QString TTabXForm::CaricaParametro(const QString& nome) {
    QueryUser->Close();
    QueryUser->SQL = {QStringLiteral("SELECT VALORE FROM TABDORVANE"),
                      QStringLiteral("WHERE (UTENTE=:UTENTE) AND (INTESTAZIONE=:INTESTAZIONE)"),
                      QStringLiteral("AND (PARAMETRO=:PARAMETRO)")};
    QueryUser->Params().Set(QStringLiteral("UTENTE"), NumUser);
    QueryUser->Params().Set(QStringLiteral("INTESTAZIONE"), Ditta);
    QueryUser->Params().Set(QStringLiteral("PARAMETRO"), nome);
    QueryUser->Open();
    const QString r = QueryUser->IsEmpty() ? QString() : QueryUser->Field(0)->AsString();
    QueryUser->Close();
    return r;
}

// Inserts or updates one parameter of the current user, then rebuilds that user's digest. An empty
// value does not delete the row but sets VALORE to null.
void TTabXForm::ScriviParametroDorvane(const QString& sezione, const QString& nome,
                                       const QString& valore) {
    QueryUser->Close();
    RiavviaTransazioneUtente();
    auto chiave = [&](TIBSQL& s) {
        s.Params().Set(QStringLiteral("UTENTE"), NumUser);
        s.Params().Set(QStringLiteral("INTESTAZIONE"), sezione);
        s.Params().Set(QStringLiteral("PARAMETRO"), nome);
    };
    const QString condizione = QStringLiteral(
        "WHERE (UTENTE=:UTENTE) AND (INTESTAZIONE=:INTESTAZIONE) AND (PARAMETRO=:PARAMETRO)");
    TIBSQL s;
    s.Database = IBDatabaseUser;
    s.Transaction = TransazioneUser;
    s.SQL = {QStringLiteral("SELECT PARAMETRO FROM TABDORVANE"), condizione};
    chiave(s);
    s.ExecQuery();
    const bool trovato = !s.Eof();
    s.Close();

    if (!trovato) {
        // A new parameter goes after the user's others, whatever their section, because
        // PROGRESSIVO is numbered per user. MAX gives null when the user has no rows, so the first
        // parameter gets 1; with a highest number of 7 the next gets 8.
        s.SQL = {QStringLiteral("SELECT MAX(PROGRESSIVO) AS MASSIMO FROM TABDORVANE"),
                 QStringLiteral("WHERE (UTENTE=:UTENTE)")};
        s.Params().Set(QStringLiteral("UTENTE"), NumUser);
        s.ExecQuery();
        const QVariant massimo = s.Eof() ? QVariant() : s.Value(0);
        s.Close();
        const int progressivo = massimo.isNull() ? 1 : massimo.toInt() + 1;
        try {
            s.SQL = {QStringLiteral("INSERT INTO TABDORVANE (UTENTE,INTESTAZIONE,PARAMETRO,VALORE,"
                                    "PROGRESSIVO)"),
                     QStringLiteral("VALUES (:UTENTE,:INTESTAZIONE,:PARAMETRO,:VALORE,"
                                    ":PROGRESSIVO)")};
            chiave(s);
            s.Params().Set(QStringLiteral("VALORE"), TestoONull(valore));
            s.Params().Set(QStringLiteral("PROGRESSIVO"), progressivo);
            s.ExecQuery();
            // The commit must come before ScriviDorvane below, which begins by rolling back the
            // transaction: an uncommitted row would be lost and missing from the digest.
            TransazioneUser->Commit();
        } catch (const std::exception&) {
            if (TransazioneUser->InTransaction())
                TransazioneUser->Rollback();
            Errore(QStringLiteral(
                "Errore interno di INSERT: impossibile aggiornare la tabella dei parametri"));
        }
    } else {
        try {
            s.SQL = {QStringLiteral("UPDATE TABDORVANE SET VALORE=:VALORE"), condizione};
            chiave(s);
            s.Params().Set(QStringLiteral("VALORE"), TestoONull(valore));
            s.ExecQuery();
            TransazioneUser->Commit();
        } catch (const std::exception&) {
            if (TransazioneUser->InTransaction())
                TransazioneUser->Rollback();
            Errore(QStringLiteral(
                "Errore interno di UPDATE: impossibile aggiornare la tabella dei parametri"));
        }
    }
    // Reached after a failed write as well; the digest is then rebuilt from the rows as they are
    // still stored.
    ScriviDorvane(NumUser);
}

// Uses Ditta as the section, so that CaricaParametro finds the value again. A current user must
// have been set, since NumUser is the other part of the key.
void TTabXForm::SettaParametro(const QString& nome, const QString& valore) {
    ScriviParametroDorvane(Ditta, nome, valore);
    ScriviDorvane(NumUser);
}

// Rewrites the user's parameters as one INI-like text in UTENTI.DORVANE, so the rows of TABDORVANE
// remain the source and the text a copy. The user is an argument and need not be the current one.
void TTabXForm::ScriviDorvane(int32_t utente) {
    QueryUser->Close();
    // The digest is made from the rows as they are now: a snapshot taken earlier by this opening
    // would miss what the host or another opening wrote since, and its stale text would replace
    // the current one. Nothing of this opening is pending in the transaction at this point.
    RiavviaTransazioneUtente();
    QueryUser->SQL = {QStringLiteral("SELECT INTESTAZIONE,PARAMETRO,VALORE FROM TABDORVANE"),
                      QStringLiteral("WHERE (UTENTE=:UTENTE) AND (INTESTAZIONE IS NOT NULL)"),
                      QStringLiteral("ORDER BY INTESTAZIONE,PROGRESSIVO,UTENTE")};
    QueryUser->Params().Set(QStringLiteral("UTENTE"), utente);
    QueryUser->Open();
    QueryUser->FetchAll();
    QString digest, corrente;
    for (QueryUser->First(); !QueryUser->Eof(); QueryUser->Next()) {
        const QString sezione = QueryUser->Field(0)->AsString();
        const QString parametro = QueryUser->Field(1)->AsString();
        QString pezzo;
        // Rows (A, P1, 1), (A, P2, 2), (B, P1, 3) give the lines [A], P1=1, P2=2, [B], P1=3: the
        // header is added with the first row of its section and left out for the following ones. A
        // row without a parameter name adds an empty line in place of the pair.
        if (sezione != corrente) {
            if (sezione.isEmpty())
                continue;
            pezzo = QLatin1Char('[') + sezione + QStringLiteral("]\n");
            corrente = sezione;
        }
        if (!parametro.isEmpty())
            pezzo += parametro + QLatin1Char('=') + QueryUser->Field(2)->AsString();
        digest += pezzo + QLatin1Char('\n');
    }
    QueryUser->Close();
    try {
        TIBSQL s;
        s.Database = IBDatabaseUser;
        s.Transaction = TransazioneUser;
        s.SQL = {QStringLiteral("UPDATE UTENTI SET DORVANE=:DORVANE"),
                 QStringLiteral("WHERE (CODICE=:CODICE)")};
        // A user with no parameters gets a null DORVANE, which clears the text left from before.
        s.Params().Set(QStringLiteral("DORVANE"), TestoONull(digest));
        s.Params().Set(QStringLiteral("CODICE"), utente);
        s.ExecQuery();
        TransazioneUser->Commit();
    } catch (const std::exception&) {
        if (TransazioneUser->InTransaction())
            TransazioneUser->Rollback();
        Errore(QStringLiteral(
            "Errore interno di UPDATE: impossibile aggiornare i parametri dorvane dell'utente"));
    }
}

// --- archive values by name

QString TTabXForm::ValoreTesto(const QString& colonna, const QString& nome, bool perUtente) {
    QStringList sql = {QStringLiteral("SELECT ") + colonna + QStringLiteral(" FROM TABX"),
                       QStringLiteral("WHERE (NOME='") + nome + QStringLiteral("')")};
    if (perUtente)
        sql << QStringLiteral("AND(UTENTE='") + Num(NumUser) + QStringLiteral("')");
    auto q = NuovaQuery(IBDatabase1, IBTransaction1, sql);
    q->Open();
    const QString r = q->IsEmpty() ? QString() : q->Field(0)->AsString();
    q->Close();
    return r;
}

// Looks for the row first and then inserts or updates it, using the same name and user condition
// as ValoreTesto. An inserted row carries the current user with perUtente and a null UTENTE
// without it. No message is shown on failure; the caller learns of it from the false returned.
bool TTabXForm::SettaValore(const QString& colonna, const QString& nome, const QString& valore,
                            bool perUtente) {
    try {
        QStringList condizione = {QStringLiteral("WHERE (NOME='") + nome + QStringLiteral("')")};
        if (perUtente)
            condizione << QStringLiteral("AND(UTENTE='") + Num(NumUser) + QStringLiteral("')");
        auto q = NuovaQuery(IBDatabase1, IBTransaction1,
                            QStringList{QStringLiteral("SELECT * FROM TABX")} + condizione);
        q->Open();
        const bool esiste = !q->IsEmpty();
        q->Close();
        // The value is bound, after the apostrophes are replaced as every stored value has them.
        const QString testo = SostituisciApici(valore);
        if (!esiste) {
            q->SQL = {QStringLiteral("INSERT INTO TABX (CODICE,NOME,") + colonna +
                          QStringLiteral(",UTENTE) VALUES("),
                      QStringLiteral("GEN_ID(CODICETABXCOUNTER,1),"),
                      QStringLiteral("'") + nome + QStringLiteral("',"),
                      valore.isEmpty() ? QStringLiteral("NULL,") : QStringLiteral(":VALORE,"),
                      perUtente ? QStringLiteral("'") + Num(NumUser) + QStringLiteral("')")
                                : QStringLiteral("NULL)")};
            if (!valore.isEmpty())
                q->Params().Set(QStringLiteral("VALORE"), testo);
        } else {
            q->SQL = QStringList{QStringLiteral("UPDATE TABX SET ") + colonna +
                                 QStringLiteral("=:VALORE")} +
                     condizione;
            q->Params().Set(QStringLiteral("VALORE"), testo);
        }
        q->ExecSQL();
        // The retaining commit makes the change permanent but keeps the transaction's context
        // alive, so datasets that other parts have open on IBTransaction1 are not closed by it.
        IBTransaction1->CommitRetaining();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString TTabXForm::ValoreTabX(const QString& nome, bool perUtente) {
    return ValoreTesto(QStringLiteral("TESTO"), nome, perUtente);
}
bool TTabXForm::SettaValoreTabX(const QString& nome, const QString& valore, bool perUtente) {
    return SettaValore(QStringLiteral("TESTO"), nome, valore, perUtente);
}
QString TTabXForm::ValoreMTabX(const QString& nome, bool perUtente) {
    return ValoreTesto(QStringLiteral("MEMO"), nome, perUtente);
}
bool TTabXForm::SettaValoreMTabX(const QString& nome, const QString& valore, bool perUtente) {
    return SettaValore(QStringLiteral("MEMO"), nome, valore, perUtente);
}

// Returns the user's own value and, if the user has no row, the general one stored with a null
// UTENTE, which is then copied for that user. With a general value of "A4", user 7 gets "A4" and a
// row of their own; if the general value later becomes "A3", user 7 still gets "A4".
QString TTabXForm::ValoreTabXUserCheckGen(const QString& nome) {
    auto q = NuovaQuery(IBDatabase1, IBTransaction1,
                        {QStringLiteral("SELECT"), QStringLiteral("  TESTO"),
                         QStringLiteral("FROM"), QStringLiteral("  TABX"), QStringLiteral("WHERE"),
                         QStringLiteral("  NOME='") + nome + QStringLiteral("'"),
                         QStringLiteral("  AND"), QStringLiteral("  UTENTE=") + Num(NumUser)});
    q->Open();
    // It is the existence of the row that decides, not its content: a user's row with an empty
    // text is returned as empty and the general value is not consulted.
    if (!q->IsEmpty()) {
        const QString r = q->Field(0)->AsString();
        q->Close();
        return r;
    }
    q->Close();
    // Only the last line of the query changes, so the line with the user condition must stay last
    // in the list above.
    q->SQL.last() = QStringLiteral("  UTENTE IS NULL");
    q->Open();
    const QString risultato = q->IsEmpty() ? QString() : q->Field(0)->AsString();
    q->Close();
    try {
        q->SQL = {QStringLiteral("INSERT INTO TABX (CODICE,NOME,TESTO,UTENTE) VALUES("),
                  QStringLiteral("GEN_ID(CODICETABXCOUNTER,1),"),
                  QStringLiteral("'") + nome + QStringLiteral("',"),
                  risultato.isEmpty() ? QStringLiteral("NULL,") : QStringLiteral(":TESTO,"),
                  Num(NumUser) + QStringLiteral(")")};
        if (!risultato.isEmpty())
            q->Params().Set(QStringLiteral("TESTO"), SostituisciApici(risultato));
        q->ExecSQL();
        IBTransaction1->CommitRetaining();
    } catch (const std::exception&) {
        // The copy for the user is a convenience; the value read is returned all the same.
    }
    return risultato;
}

// --- archive values by project and situation

QString TTabXForm::CondizioneTabX(const QString& codProgetto, const QString& codSituazione,
                                  const QString& nome) const {
    return QStringLiteral("(CODPROGETTO='") + codProgetto + QStringLiteral("')AND\n") +
           QStringLiteral("(CODSITUAZIONE='") + codSituazione + QStringLiteral("')AND\n") +
           QStringLiteral("(NOME='") + nome + QStringLiteral("')AND\n") +
           QStringLiteral("(UTENTE='") + Num(NumUser) + QStringLiteral("')");
}

bool TTabXForm::VerificaEsistenzaInTabX(const QString& codProgetto, const QString& codSituazione,
                                        const QString& nome) {
    // An empty key part gives false without touching the database. ScriviParametroInTabX and
    // CaricaParametroDaTabX rely on this and do not test the parts themselves.
    if (codProgetto.isEmpty() || codSituazione.isEmpty() || nome.isEmpty())
        return false;
    auto q = NuovaQuery(IBDatabase1, IBTransaction1,
                        QStringList{QStringLiteral("SELECT * FROM TABX WHERE ")} +
                            CondizioneTabX(codProgetto, codSituazione, nome).split('\n'));
    q->Open();
    const bool r = !q->IsEmpty();
    q->Close();
    return r;
}

namespace {
// The typed values of a project-grouped row, bound to the statement; empty means NULL. The number
// goes with its commas made points, as the server reads numbers, so a text that is no number is
// refused by the server instead of being stored as something else; the date is read with the
// module's date format; texts have their apostrophes replaced as every stored value has them.
void LegaValori(TIBQuery& q, const QString& numero, const QString& testo, const QString& data,
                const QString& memo) {
    if (!numero.isEmpty())
        q.Params().Set(QStringLiteral("NUMERO"), formats::ToSqlNumber(numero));
    if (!testo.isEmpty())
        q.Params().Set(QStringLiteral("TESTO"), SostituisciApici(testo));
    if (!data.isEmpty())
        q.Params().Set(QStringLiteral("DATA"), formats::StrToDate(data));
    if (!memo.isEmpty())
        q.Params().Set(QStringLiteral("MEMO"), SostituisciApici(memo));
}
// Works together with LegaValori: a value "5" for NUMERO gives ":NUMERO," and an empty one gives
// "NULL,". Both functions test for emptiness in the same way, so each placeholder written is bound
// and none is bound that was not written.
QString Segnaposto(const QString& valore, const QString& nome, const QString& dopo) {
    return (valore.isEmpty() ? QStringLiteral("NULL") : QLatin1Char(':') + nome) + dopo;
}
} // namespace

bool TTabXForm::AggiungiParametroInTabX(const QString& codProgetto, const QString& codSituazione,
                                        const QString& nome, const QString& numero,
                                        const QString& testo, const QString& data,
                                        const QString& memo, const QString& livello1,
                                        const QString& livello2) {
    // Tested here as well, because the false that VerificaEsistenzaInTabX gives for an empty key
    // part would be read below as "not there yet" and lead to an insert.
    if (codProgetto.isEmpty() || codSituazione.isEmpty() || nome.isEmpty())
        return false;
    // A parameter already present counts as success and keeps its stored values, so this can be
    // used to set defaults. To change a value call ScriviParametroInTabX.
    if (VerificaEsistenzaInTabX(codProgetto, codSituazione, nome))
        return true;
    try {
        auto q =
            NuovaQuery(IBDatabase1, IBTransaction1,
                       {QStringLiteral("INSERT INTO TABX VALUES("),
                        QStringLiteral("GEN_ID(CODICETABXCOUNTER,1),"),
                        QStringLiteral("'") + codProgetto + QStringLiteral("',"),
                        QStringLiteral("'") + codSituazione + QStringLiteral("',"),
                        QStringLiteral("'TBX',"), QStringLiteral("'") + nome + QStringLiteral("',"),
                        Segnaposto(numero, QStringLiteral("NUMERO"), QStringLiteral(",")),
                        Segnaposto(testo, QStringLiteral("TESTO"), QStringLiteral(",")),
                        Segnaposto(data, QStringLiteral("DATA"), QStringLiteral(",")),
                        Segnaposto(memo, QStringLiteral("MEMO"), QStringLiteral(",")),
                        Segnaposto(livello1, QStringLiteral("LIVELLO1"), QStringLiteral(",")),
                        Segnaposto(livello2, QStringLiteral("LIVELLO2"), QStringLiteral(",")),
                        QStringLiteral("'") + Num(NumUser) + QStringLiteral("')")});
        // The binding is inside the try, so a value that cannot be converted ends in the same
        // message and false as a refused INSERT.
        LegaValori(*q, numero, testo, data, memo);
        if (!livello1.isEmpty())
            q->Params().Set(QStringLiteral("LIVELLO1"), livello1);
        if (!livello2.isEmpty())
            q->Params().Set(QStringLiteral("LIVELLO2"), livello2);
        q->ExecSQL();
        IBTransaction1->Commit();
        return true;
    } catch (const std::exception&) {
        Errore(QStringLiteral("Errore interno di INSERT: impossibile aggiungere il parametro ") +
               nome);
        return false;
    }
}

// Overwrites number, text, date and memo together: an empty argument sets its column to NULL and
// does not keep the old value. The two levels are left as they were. A parameter that does not
// exist gives false without a message.
bool TTabXForm::ScriviParametroInTabX(const QString& codProgetto, const QString& codSituazione,
                                      const QString& nome, const QString& numero,
                                      const QString& testo, const QString& data,
                                      const QString& memo) {
    if (!VerificaEsistenzaInTabX(codProgetto, codSituazione, nome))
        return false;
    try {
        auto q = NuovaQuery(
            IBDatabase1, IBTransaction1,
            QStringList{QStringLiteral("UPDATE TABX SET"),
                        QStringLiteral("NUMERO=") +
                            Segnaposto(numero, QStringLiteral("NUMERO"), QStringLiteral(",")),
                        QStringLiteral("TESTO=") +
                            Segnaposto(testo, QStringLiteral("TESTO"), QStringLiteral(",")),
                        QStringLiteral("DATA=") +
                            Segnaposto(data, QStringLiteral("DATA"), QStringLiteral(",")),
                        QStringLiteral("MEMO=") +
                            Segnaposto(memo, QStringLiteral("MEMO"), QString()),
                        QStringLiteral("WHERE")} +
                CondizioneTabX(codProgetto, codSituazione, nome).split('\n'));
        LegaValori(*q, numero, testo, data, memo);
        q->ExecSQL();
        IBTransaction1->Commit();
        return true;
    } catch (const std::exception&) {
        Errore(QStringLiteral("Errore interno di UPDATE: impossibile settare il parametro ") +
               nome);
        return false;
    }
}

// Copies text and memo of one stored parameter into the MemTabX entry of the same name. Both the
// row and the entry must exist, otherwise nothing changes and false is returned; number, date and
// levels are not loaded.
bool TTabXForm::CaricaParametroDaTabX(const QString& codProgetto, const QString& codSituazione,
                                      const QString& nome) {
    if (!VerificaEsistenzaInTabX(codProgetto, codSituazione, nome))
        return false;
    if (!PerNome(MemTabX, nome))
        return false;
    auto q = NuovaQuery(IBDatabase1, IBTransaction1,
                        QStringList{QStringLiteral("SELECT TESTO,MEMO FROM TABX WHERE ")} +
                            CondizioneTabX(codProgetto, codSituazione, nome).split('\n'));
    q->Open();
    const QString testo = q->IsEmpty() ? QString() : q->Field(0)->AsString();
    const QString memo = q->IsEmpty() ? QString() : q->Field(1)->AsString();
    q->Close();
    // SetV and SetM cannot miss the entry here, because its presence was checked above; their
    // results are therefore not tested.
    SetV(nome, testo);
    SetM(nome, memo);
    return true;
}

// Brings the current user's 'TBX' rows into MemTabX, updating entries already there and adding the
// others. Entries without a matching row stay as they are.
void TTabXForm::AggiornaParametriTabX() {
    auto q = NuovaQuery(
        IBDatabase1, IBTransaction1,
        {QStringLiteral("SELECT * FROM TABX"),
         QStringLiteral("WHERE (UTENTE='") + Num(NumUser) + QStringLiteral("') AND (TIPO='TBX')")});
    q->Open();
    q->FetchAll();
    for (q->First(); !q->Eof(); q->Next()) {
        auto testo = [&](const char* c) { return q->FieldByName(QLatin1String(c))->AsString(); };
        const QString nome = testo("NOME");
        // The match uses type and name, not project, situation or user. Rows with the same NOME in
        // different projects therefore share one entry, and each is applied over the one before
        // it.
        const bool trovata = TrovaVoce(MemTabX, [&](TRxMemoryData* d) {
            return d->FieldByName(QStringLiteral("Tipo"))->AsString() == QStringLiteral("TBX") &&
                   d->FieldByName(QStringLiteral("Nome"))->AsString() == nome;
        });
        if (trovata) {
            const QString numero = testo("NUMERO"), t = testo("TESTO"), data = testo("DATA"),
                          memo = testo("MEMO");
            MemTabX->Edit();
            // An empty column normally leaves the value in memory alone: a row with only NUMERO 5,
            // applied to an entry with number 2 and text "x", gives 5 and "x". A row with all four
            // columns empty is taken as a cleared parameter and empties all four fields.
            const bool tuttiVuoti =
                numero.isEmpty() && t.isEmpty() && data.isEmpty() && memo.isEmpty();
            if (tuttiVuoti || !numero.isEmpty())
                MemTabX->FieldByName(QStringLiteral("Numero"))->SetValue(InteroDaTesto(numero));
            if (tuttiVuoti || !t.isEmpty())
                MemTabX->FieldByName(QStringLiteral("Testo"))->SetValue(TestoONull(t));
            if (tuttiVuoti || !data.isEmpty())
                MemTabX->FieldByName(QStringLiteral("Data"))->SetValue(DataDaTesto(data));
            if (tuttiVuoti || !memo.isEmpty())
                MemTabX->FieldByName(QStringLiteral("Memo"))->SetValue(TestoONull(memo));
            MemTabX->Post();
        } else {
            // For a new entry there is nothing to keep, so all the columns are passed on, levels
            // and user included. The values travel as text, and Inserisci converts them to the
            // field types again.
            Inserisci(QStringLiteral("TBX"), nome, testo("NUMERO"), testo("TESTO"), testo("DATA"),
                      testo("MEMO"), testo("LIVELLO1"), testo("LIVELLO2"), testo("UTENTE"));
        }
    }
    q->Close();
}
