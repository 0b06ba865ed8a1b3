#pragma once
// The working context of one opening: its database connections, the current user and company,
// the in-memory table of named values, and the parameter stores reached through them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

class QWidget;
class TBitBtn;
class TDataSet;
struct TBookmark;
class TIBDatabase;
class TIBQuery;
class TIBTransaction;
class TRxMemoryData;

class TTabXForm : public QObject {
    Q_OBJECT
public:
    explicit TTabXForm(QObject* owner = nullptr);
    ~TTabXForm() override;

    // --- components
    TRxMemoryData* MemTabX;
    TIBDatabase* IBDatabase1;
    TIBTransaction* IBTransaction1;
    TIBDatabase* IBDatabase2;
    TIBTransaction* IBTransaction2;
    TIBDatabase* IBDatabase3;
    TIBTransaction* IBTransaction3;
    TIBDatabase* IBDatabase4;
    TIBTransaction* IBTransaction4;
    TIBDatabase* IBDatabase5;
    TIBTransaction* IBTransaction5;
    TIBDatabase* IBDatabaseUser;
    TIBTransaction* TransazioneUser;
    TIBQuery* QueryUser; // the shared statement object of the user-database reads and writes

    // --- fields
    int32_t NumUser = 0;
    QString NomeUser;
    QString Ditta;
    QString FileVerde;
    QString FileRosso;
    // True when the user database was opened at construction.
    bool DatabaseUtentiAperto() const { return userDbOpen_; }

    // --- connections
    bool ConnettiDatabase0(const QString& percorso);
    bool ConnettiDatabase1(const QString& nome);
    bool ConnettiDatabase2(const QString& nome);
    bool ConnettiDatabase3(const QString& nome);
    bool ConnettiDatabase4(const QString& nome);
    bool ConnettiDatabase5(const QString& nome);

    // --- current user
    void SetUserPerNum(int32_t numero);
    void SetUserPerNome(const QString& nome);
    int32_t GetNumUser() const { return NumUser; }
    QString GetNomeUser() const { return NomeUser; }
    QString NomeUserPerNum(int32_t numero);
    int32_t NumUserPerNome(const QString& nome);
    QString DittaUserPerNome(const QString& nome);
    QString DecodificaNomeUser(int32_t numero);
    void CaricaUser(QStringList& lista);
    bool VerificaPasswordUser(const QString& nome, const QString& password);
    int32_t ProfiloSicurezzaUtente();

    // --- in-memory values
    QString GetV(const QString& nome) const;
    QString GetM(const QString& nome) const;
    bool SetV(const QString& nome, const QString& testo);
    bool SetM(const QString& nome, const QString& testo);
    void Inserisci(const QString& tipo, const QString& nome, const QString& numero,
                   const QString& testo, const QString& data, const QString& memo,
                   const QString& livello1, const QString& livello2, const QString& utente);
    bool HaVoce(const QString& nome) const; // an in-memory value of that name exists

    // --- the user's company archive, as the modules of the family connect it
    // Each {value, user parameter} whose value is missing gets the user parameter's text.
    void CopiaParametriUtente(std::initializer_list<std::pair<const char*, const char*>> voci);
    // Connects the archive named by the value "Archivio" as Database1 when it exists (a name on a
    // server always does); otherwise warns "Attenzione: l'archivio non è stato trovato." and
    // "Impossibile procedere", creates nothing, and returns false.
    bool ConnettiArchivio();

    // --- host registration
    bool ScritturaHandleDiApertura(int32_t apertura, int64_t handle);

    // --- glyphs, per-user INI, scripts of forms, other libraries
    void SetVerde(const QString& percorso) { FileVerde = percorso; }
    void SetRosso(const QString& percorso) { FileRosso = percorso; }
    void SettaFileIni(const QString& sezione, const QString& chiave, const QString& valore);
    void IniScriptForm(const QString& progetto, const QString& scriptform, const QString& contesto,
                       const QString& utente, const QString& script, const QString& forza);
    void AvviaFunzXDll(const QString& libreria, const QString& funzione, int32_t argomento);
    void LanciaStampaConDll(const QString& titolo, const QString& report, TDataSet* dataset);

    // --- user parameters (user database)
    QString CaricaParametro(const QString& nome);
    void ScriviParametroDorvane(const QString& sezione, const QString& nome, const QString& valore);
    void SettaParametro(const QString& nome, const QString& valore);
    void ScriviDorvane(int32_t utente);

    // --- archive values by name (TABX)
    QString ValoreTabX(const QString& nome, bool perUtente);
    bool SettaValoreTabX(const QString& nome, const QString& valore, bool perUtente);
    QString ValoreMTabX(const QString& nome, bool perUtente);
    bool SettaValoreMTabX(const QString& nome, const QString& valore, bool perUtente);
    QString ValoreTabXUserCheckGen(const QString& nome);

    // --- archive values by project and situation (rows of TIPO "TBX")
    bool VerificaEsistenzaInTabX(const QString& codProgetto, const QString& codSituazione,
                                 const QString& nome);
    bool AggiungiParametroInTabX(const QString& codProgetto, const QString& codSituazione,
                                 const QString& nome, const QString& numero, const QString& testo,
                                 const QString& data, const QString& memo, const QString& livello1,
                                 const QString& livello2);
    bool ScriviParametroInTabX(const QString& codProgetto, const QString& codSituazione,
                               const QString& nome, const QString& numero, const QString& testo,
                               const QString& data, const QString& memo);
    bool CaricaParametroDaTabX(const QString& codProgetto, const QString& codSituazione,
                               const QString& nome);
    void AggiornaParametriTabX();

private:
    void Inizializza();               // the construction steps after the components
    void LiberaComponenti() noexcept; // what the destructor frees

public:
    // --- dataset helpers: the edited dataset (a TIBQuery or TIBTable whose first column is its
    // integer key) works in its transaction, normally its database's default one; the save
    // button's tag is 1 while changes are pending (glyph FileRosso) and 0 otherwise (FileVerde);
    // the bookmark and its validity flag are the caller's, to come back to the same record after
    // a reopen. The key is the column of the dataset's first field definition, read by name.

    // Closes the dataset, rolls back and restarts its transaction, reopens it (a table on its
    // first index) and, when asked, moves to the bookmark; a record that is gone is no error.
    void AggiornaTabella(TDataSet* dataset, TBookmark& bookmark, bool vaiAlBookmark);
    // Posts a pending edit, remembers the current record (valido: the dataset was open), commits
    // the transaction (which closes its datasets) and marks the button clean.
    void ChiudiTransazione(TDataSet* dataset, TBookmark& bookmark, bool& valido, TBitBtn* pulsante);
    void ChiudiTransEAggiorna(TDataSet* dataset, TBookmark& bookmark, bool& valido,
                              TBitBtn* pulsante);
    // With changes pending and the user's consent, discards them (clean button, refresh).
    void Annulla(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool vaiAlBookmark);
    // On closing a form with changes pending: answered No, rolls them back and restarts the
    // database's default transaction, and the button is clean; answered Yes, the caller saves.
    void Chiudi(TDataSet* dataset, TBitBtn* pulsante);
    // Refresh asked by the user: pending changes are saved or discarded as the user answers,
    // then what is left is committed and the dataset reopened.
    void AggiornamentoDaPulsante(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                                 bool& valido);
    // For the dataset's BeforeEdit: locks the current record of `tabella` with a no-op update in
    // the database's default transaction and marks changes pending. When another transaction
    // holds or changed the record, warns and throws TDataSet::EAbort, which cancels the edit.
    void EventoBeforeEditDataSet(TDataSet* dataset, TBitBtn* pulsante, const QString& tabella);
    // Deletes the current record after the user's consent and commits; true when deleted.
    bool Elimina(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool& valido);
    // Deletes every row of `tabella` after the user's consent and commits.
    void Azzera(TDataSet* dataset, TBookmark& bookmark, const QString& tabella, TBitBtn* pulsante,
                bool& valido);
    // New records: key after the last record's, after the table's maximum (1 for an empty
    // table), both committed at once; from a generator, left pending until saved; from a
    // generator through "INSERT " + destinazione, committed, the dataset on its first record.
    void NuovoIntSuLast(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool& valido);
    void NuovoIntSuMax(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool& valido,
                       const QString& tabella);
    void NuovoIntSuGeneratore(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante,
                              bool& valido, const QString& generatore);
    void NuovoIntSuGenSQL(TDataSet* dataset, TBookmark& bookmark, TBitBtn* pulsante, bool& valido,
                          const QString& generatore, const QString& destinazione);

    // --- generators
    // The next value of a generator of the archive, as decimal text; every call consumes one.
    // A generator that does not exist is an EIBError.
    QString ValoreGeneratore(const QString& nome);
    // Whether the dataset's database has the generator (the name as stored, upper case).
    bool CheckGeneratore(TDataSet* dataset, const QString& nome);
    // Create or set a generator on the dataset's database, then commit and reopen the dataset;
    // false when the statement fails (a generator that exists already, or does not exist).
    bool CreaGeneratore(TDataSet* dataset, TBookmark& bookmark, const QString& nome,
                        TBitBtn* pulsante, bool& valido);
    bool SetGeneratore(TDataSet* dataset, TBookmark& bookmark, const QString& valore,
                       const QString& nome, TBitBtn* pulsante, bool& valido);

private:
    bool Connetti(TIBDatabase* db, const QString& percorso);
    void RiavviaTransazioneUtente();
    QString ValoreTesto(const QString& colonna, const QString& nome, bool perUtente);
    bool SettaValore(const QString& colonna, const QString& nome, const QString& valore,
                     bool perUtente);
    QString CondizioneTabX(const QString& codProgetto, const QString& codSituazione,
                           const QString& nome) const;
    bool userDbOpen_ = false;
};

// The fallback INI file of the parameters: the "ini_log_err" folder beside the executable when it
// exists, else the installation's fixed fallback file.
QString FileIniDorvane(const QString& percorsoEseguibile);

// Text typed by a user, made fit to stand between apostrophes in a statement: every apostrophe
// becomes the acute accent.
QString SostituisciApici(const QString& testo);
