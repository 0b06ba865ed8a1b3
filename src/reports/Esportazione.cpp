// The builder's export operations: the text file (from a one-way cursor on the result's
// statement, or from the result itself in the fallback), the archive table, the spreadsheet files
// through the libraries of the product family and the opening of the file in the spreadsheet
// program.

#include "QIBESP.h"

#include "Avanzamento.h"
#include "CodiciQuery.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "IniFile.h"
#include "Library.h"
#include "LibrerieFogli.h"
#include "LocalTable.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Reports.h"
#include "TabX.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <stdexcept>

namespace reports {

namespace {

const QString kTerminatoTesto = QStringLiteral("EXPORT SU FILE TERMINATO !!!");
const QString kTerminatoExcel = QStringLiteral("EXPORT SU FILE EXCEL TERMINATO !!!");
const QString kErroreExcel = QStringLiteral("ERRORE NELL' EXPORT SU FILE EXCEL!!!");

// A dot counts only after the last separator of either kind: "dati/ordini.csv" gives
// "dati/ordini", while "dati.old/ordini" stays whole. Without dot and separator both positions are
// -1 and the name is returned as it is.
QString SenzaEstensione(const QString& nome) {
    const int punto = int(nome.lastIndexOf(QLatin1Char('.')));
    const int sep =
        int(std::max(nome.lastIndexOf(QLatin1Char('/')), nome.lastIndexOf(QLatin1Char('\\'))));
    return punto > sep ? nome.left(punto) : nome;
}

// Keeps a window from closing while an export writes.
class TFiltroChiusura : public QObject {
public:
    using QObject::QObject;
    // Ignoring the event refuses the close, and returning true keeps it from reaching the window's
    // own handler. Other events take the normal way.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        return QObject::eventFilter(o, e);
    }
};

// The status window of the table export.
class TStatBarForm : public QDialog {
public:
    explicit TStatBarForm(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("StatBarForm"));
        setWindowTitle(QStringLiteral("Esportazione in corso..."));
        auto* l = new QVBoxLayout(this);
        auto* t = new QLabel(QStringLiteral("Esportazione in corso..."), this);
        l->addWidget(t);
        setMinimumWidth(300);
    }
};

// The visible fields of a dataset in their display order, with their labels and widths.
class TSorgenteVisibili : public TSorgenteRighe {
public:
    // campi_ and defs_ are filled side by side, so one index serves both. FieldDefs is indexed by
    // FieldNo, which counts from 0 and includes the hidden fields. The dataset itself is moved to
    // its first record, so whoever shows it has to put it back.
    explicit TSorgenteVisibili(TDataSet& ds) : ds_(ds) {
        for (TField* f : ds.Fields())
            if (f->Visible) {
                campi_.push_back(f);
                TFieldDef d = ds.FieldDefs()[size_t(f->FieldNo())];
                d.Name = f->DisplayName();
                defs_.push_back(d);
            }
        ds_.First();
    }
    const std::vector<TFieldDef>& Campi() const override { return defs_; }
    const std::vector<TField*>& CampiVisibili() const { return campi_; }
    // The constructor already stands on the first record, so the first call reads without moving
    // and the later ones step first. On an empty dataset the first call returns false. The values
    // follow the order of campi_.
    bool Prossima(std::vector<QVariant>& valori) override {
        if (!primo_)
            ds_.Next();
        primo_ = false;
        if (ds_.Eof())
            return false;
        valori.resize(campi_.size());
        for (size_t i = 0; i < campi_.size(); ++i)
            valori[i] = campi_[i]->Value();
        return true;
    }

private:
    TDataSet& ds_;
    std::vector<TField*> campi_;
    std::vector<TFieldDef> defs_;
    bool primo_ = true;
};

QString TipoSql(const TFieldDef& d) {
    switch (d.DataType) {
    case TFieldType::ftSmallint:
        return QStringLiteral("SMALLINT");
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return QStringLiteral("INTEGER");
    case TFieldType::ftLargeint:
        return QStringLiteral("BIGINT");
    case TFieldType::ftFloat:
        return QStringLiteral("DOUBLE PRECISION");
    // The precision is fixed at 18, so the scale is held between 0 and 18: a scale of 4 gives
    // NUMERIC(18,4).
    case TFieldType::ftBCD:
        return QStringLiteral("NUMERIC(18,%1)").arg(std::clamp(d.Scale, 0, 18));
    // A VARCHAR needs at least one character, so a size of 0 becomes 1.
    case TFieldType::ftString:
        return QStringLiteral("VARCHAR(%1)").arg(std::max(1, d.Size));
    case TFieldType::ftDate:
        return QStringLiteral("DATE");
    case TFieldType::ftTime:
        return QStringLiteral("TIME");
    case TFieldType::ftDateTime:
        return QStringLiteral("TIMESTAMP");
    case TFieldType::ftMemo:
        return QStringLiteral("BLOB SUB_TYPE TEXT");
    case TFieldType::ftBlob:
        return QStringLiteral("BLOB SUB_TYPE BINARY");
    case TFieldType::ftBoolean:
        return QStringLiteral("BOOLEAN");
    default:
        return QStringLiteral("VARCHAR(255)");
    }
}

// Decides which columns ConvertiTesto announces to the converter as numbers.
bool TipoNumerico(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

// "host:path", "host/port:path", "host:alias": a name that a server resolves (a drive letter
// "C:" is no host).
bool NomeServer(const QString& nome) {
    // Asking for two characters before the colon is what tells a host from a drive:
    // "srv/3050:dati" matches, "C:/dati/a.fdb" does not. An alias without a colon does not match
    // either.
    static const QRegularExpression server(QStringLiteral("^[^:/\\\\]{2,}(/\\d+)?:"));
    return server.match(nome).hasMatch();
}

// A text for a library: Windows-1252, NUL-ended; null for an empty one.
struct TTestoAnsi {
    QByteArray byte;
    bool vuoto;
    explicit TTestoAnsi(const QString& s) : byte(formats::ToWin1252(s)), vuoto(s.isEmpty()) {}
    // The pointer leads into `byte`, so the object has to live until the library call has
    // returned.
    const char* c() const { return vuoto ? nullptr : byte.constData(); }
};

// The file of a local query's statement ("SELECT * FROM SUMPROG.DB ...").
QString FileLocale(const TLocalQuery& q) {
    // Takes the word after the first FROM, or the text between quotes when the name is quoted.
    // "select * from SUMPROG order by 1" gives SUMPROG, which has no dot and becomes SUMPROG.DB in
    // the query's folder.
    static const QRegularExpression da(QStringLiteral("\\bFROM\\s+(\"[^\"]+\"|\\S+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = da.match(q.SQL.join(QLatin1Char(' ')));
    QString nome = m.hasMatch() ? m.captured(1) : QString();
    if (nome.startsWith(QLatin1Char('"')))
        nome = nome.mid(1, nome.size() - 2);
    if (!nome.isEmpty() && !nome.contains(QLatin1Char('.')))
        nome += QStringLiteral(".DB");
    return paths::Join(q.DatabaseName, nome);
}

} // namespace

// While alive, the builder is locked against other commands and closing.
struct TEsportazioneQuery::Dialogo {
    TEsportazioneQuery& e;
    // The destructor unlocks, so an exception during the writing frees the builder too. Blocca
    // keeps a flag and no count: with two of these alive, the end of the inner one would already
    // unlock.
    explicit Dialogo(TEsportazioneQuery& es) : e(es) { e.Blocca(true); }
    ~Dialogo() { e.Blocca(false); }
};

TEsportazioneQuery::TEsportazioneQuery(TIBLQueryForm& form) : f_(form) {}

// The form outlives this object, and a lock left on would keep it disabled.
TEsportazioneQuery::~TEsportazioneQuery() {
    if (inCorso_)
        Blocca(false);
}

// Disabling the form stops mouse and keyboard; a close request can arrive without them, which is
// what the filter is for. The property tells the rest of the program that an export is running. A
// non-null filtro_ means that the filter is installed, so locking twice does not install a second
// one.
void TEsportazioneQuery::Blocca(bool blocca) {
    inCorso_ = blocca;
    f_.setProperty("EsportazioneInCorso", blocca);
    if (blocca) {
        if (!filtro_) {
            filtro_ = new TFiltroChiusura(&f_);
            f_.installEventFilter(filtro_);
        }
        f_.setEnabled(false);
    } else {
        f_.setEnabled(true);
        if (filtro_) {
            f_.removeEventFilter(filtro_);
            delete filtro_;
            filtro_ = nullptr;
        }
    }
}

// The key is looked up under the form's Ditta. ApriExcel takes an empty answer as a parameter that
// is not set.
QString TEsportazioneQuery::CaricaParametro(const QString& chiave) const {
    return IniFile(FileIniDorvane(QCoreApplication::applicationFilePath()))
        .ReadString(f_.Ditta, chiave);
}

QString TEsportazioneQuery::EsportaRTFInChiaro(const QString& testo) {
    return reports::EsportaRTFInChiaro(testo);
}

// A failure of the first way is not shown: the second one starts instead, with its own dialog, and
// only its failure reaches the user. The lock of the first is already released by then, because
// unwinding destroyed its Dialogo. Cancelling returns normally and starts no second way.
void TEsportazioneQuery::ButtonEsportaClick() {
    try {
        EsportaNuovo();
    } catch (const std::exception&) {
        try {
            EsportaVecchio();
        } catch (const std::exception& e) {
            ShowMessage(MsgType::Error,
                        QStringLiteral("Errore durante l'esportazione\r") + ErrorText(e),
                        MsgButtons::Ok, &f_);
        }
    }
}

void TEsportazioneQuery::EsportaNuovo() {
    // Without a given name the file is called after the main table: "clienti" proposes
    // "CLIENTI.CSV". This name and the separator go to the dialog and are read again after it.
    QString nome = NomeFileExport.isEmpty()
                       ? f_.TabellaPrincipale.toUpper() + QStringLiteral(".CSV")
                       : NomeFileExport;
    QString separatore = QStringLiteral(";");
    TQIBEspForm d(&f_, f_.Ditta, nome, separatore);
    d.setFont(f_.font());
    const int esito = ShowModal(&d);
    if (esito != kEsitoOk && esito != kEsitoApriExcel)
        return;
    TOpzioniTesto o;
    o.Separatore = separatore;
    o.LunghezzaFissa = d.ButtonLunghezzaFissa->isChecked();
    o.SaltaIntestazioni = d.CheckSaltaIntestazioni->isChecked();
    o.MemoEstesi = d.StampaMemoEstesi == QLatin1String("Si");
    o.RtfInChiaro = d.CheckRTFInChiaro->isChecked();
    o.TagACapo = d.TagRitornoCapo;
    // Not const, because the conversion puts the path of the spreadsheet file here and ApriExcel
    // at the end opens whatever it then names.
    QString percorso = paths::ToNative(nome);
    const TTipoEsportazione tipo = d.TipoEsportazione;
    // Filled by ScriviTesto with the fields it wrote; ConvertiTesto needs their types to find the
    // numeric columns.
    std::vector<TFieldDef> campi;
    switch (tipo) {
    case TTipoEsportazione::Testo:
        ScriviTesto(percorso, o, esito, tipo, &campi);
        break;
    case TTipoEsportazione::ExcelL:
    case TTipoEsportazione::ExcelLTesto:
        // The converter reads ";": the text for it is written with that separator.
        o.Separatore = QStringLiteral(";");
        // The dialog's choices give way to what the conversion needs: columns divided by the
        // separator instead of padded to a width, and the heading line present.
        o.LunghezzaFissa = false;
        o.SaltaIntestazioni = false;
        percorso = SenzaEstensione(percorso) + QStringLiteral(".csv");
        ScriviTesto(percorso, o, esito, tipo, &campi);
        if (!ConvertiTesto(d, tipo, esito, percorso, campi))
            return; // the converter is missing: the files stay, nothing is opened
        break;
    case TTipoEsportazione::IB:
        // A result of 0 needs no message here for a refused name or a failed copy: the function
        // has already shown one.
        if (CreaCopiaTabellaExport(QStringLiteral("IB"), d.EditNomeFile->text(), QString()) == 1)
            ShowMessage(MsgType::Information,
                        QStringLiteral("EXPORT SU TABELLA IN FORMATO INTERBASE TERMINATO !!!"),
                        MsgButtons::Ok, &f_);
        break;
    case TTipoEsportazione::Excel:
    case TTipoEsportazione::ExcelX:
        EsportaFoglio(d, tipo, esito);
        break;
    }
    if (esito == kEsitoApriExcel)
        ApriExcel(percorso);
}

void TEsportazioneQuery::ScriviTesto(const QString& percorso, const TOpzioniTesto& o, int esito,
                                     TTipoEsportazione tipo, std::vector<TFieldDef>* campi) {
    // The progress updates below process pending events in the middle of the writing. Without the
    // lock such an event could start another command or close the form while the export still uses
    // it.
    Dialogo blocco(*this);
    std::unique_ptr<TSorgenteRighe> sorgente;
    std::unique_ptr<TLocalQuery> locale;
    long long totale = 0;
    if (TLocalQuery* l = f_.FQuer->RispostaLocale(); l && IsLocalDataSet(f_.Risposta())) {
        // An augmented result: its local table is read again.
        locale = std::make_unique<TLocalQuery>();
        // A second query on the same statement is read, so the one on screen keeps its record. It
        // is fetched to the end for the count to cover all the rows.
        locale->DatabaseName = l->DatabaseName;
        locale->SQL = l->SQL;
        locale->Open();
        locale->FetchAll();
        totale = locale->RecordCount();
        sorgente = SorgenteDataSet(*locale);
    } else {
        TIBDatabase* db = f_.TabRispTmp->WorkingDatabase();
        TIBTransaction* tr = f_.TabRispTmp->Transaction();
        // A one-way cursor does not know its length in advance, so the rows are counted by a
        // statement of their own before the source is made.
        totale = ContaRighe(db, tr, f_.TabRispTmp->SQL);
        sorgente = SorgenteArchivio(db, tr, f_.TabRispTmp->SQL);
    }
    TIBFQuerForm* fq = f_.FQuer;
    // Each column takes its grouping from the code that the support form holds for the field of
    // the same index.
    const std::vector<TColonnaTesto> colonne = ColonneDaCampi(sorgente->Campi(), [fq](int i) {
        return query::TipoRaggruppamento(fq->CodiceRaggruppa(i));
    });
    // Copied now because the source is gone by the time the caller uses the fields.
    if (campi)
        *campi = sorgente->Campi();
    TAvanzamentoForm avanzamento(&f_);
    avanzamento.show();
    QApplication::processEvents();
    ScriviFileTesto(percorso, *sorgente, colonne, o, totale, [&avanzamento](int p) {
        avanzamento.BarraProgresso->setValue(p);
        QApplication::processEvents();
    });
    avanzamento.close();
    // The source was built on the local query, so it goes first. Both are released before the
    // message, which may stay open for long.
    sorgente.reset();
    locale.reset();
    // Only a plain text export ends here; the converted ones report their end after the
    // conversion, and a file about to be opened needs no message.
    if (tipo == TTipoEsportazione::Testo && esito == kEsitoOk)
        ShowMessage(MsgType::Information, kTerminatoTesto, MsgButtons::Ok, &f_);
}

// Returns 1 when the table is created and filled, 0 for another type, a refused name or a failed
// copy of the rows. A failure to create the table is thrown instead and reaches
// ButtonEsportaClick. The work has two stages, each with its own commit: first the empty table,
// then its rows.
int TEsportazioneQuery::CreaCopiaTabellaExport(const QString& tipo, const QString& nomeTabella,
                                               const QString& cartella) {
    Q_UNUSED(cartella);
    if (tipo != QLatin1String("IB"))
        return 0;
    // The name goes into the statements as a name: anything else is refused here.
    static const QRegularExpression identificatore(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    // One letter and up to 30 more characters make the 31 of the message. The name is written
    // without quotes, so the engine folds it to capitals: "Prova1" creates PROVA1.
    if (!identificatore.match(nomeTabella).hasMatch()) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("\"%1\" non è un nome di tabella valido: usare lettere, cifre, "
                                   "\"_\" o \"$\", iniziando con una lettera (al massimo 31 "
                                   "caratteri)")
                        .arg(nomeTabella),
                    MsgButtons::Ok, &f_);
        return 0;
    }
    TDataSet* risposta = f_.Risposta();
    TLocalQuery* locale = IsLocalDataSet(risposta) ? f_.FQuer->RispostaLocale() : nullptr;
    TIBDatabase* db = f_.TabRispTmp->WorkingDatabase();
    // The work runs in the database's default transaction. Commits and rollbacks are of the
    // retaining kind, which keep the transaction, and with it the open cursors, alive.
    TIBTransaction* tr = db->DefaultTransaction();
    if (!tr->InTransaction())
        tr->StartTransaction();

    // The table: one column per field of the result, with its name, type and size.
    std::vector<TFieldDef> campi = risposta->FieldDefs();
    QStringList colonne, usati;
    // Two columns of a result may share a name, a table's may not. Repetitions, compared without
    // regard to case, get a number: three fields IMPORTO become IMPORTO, IMPORTO1 and IMPORTO2.
    for (TFieldDef& c : campi) {
        QString n = c.Name.isEmpty() ? QStringLiteral("CAMPO") : c.Name;
        for (int k = 1; usati.contains(n, Qt::CaseInsensitive); ++k)
            n = c.Name + QString::number(k);
        usati << n;
        // Column names are quoted, so blanks and small letters survive; a quote inside is doubled,
        // as SQL asks: a"b is written "a""b".
        QString citato = n;
        citato.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        colonne << QStringLiteral("\"%1\" %2").arg(citato, TipoSql(c));
    }
    {
        TIBSQL crea;
        crea.Database = db;
        crea.Transaction = tr;
        crea.ParamCheck = false;
        crea.SQL = QStringList{QStringLiteral("CREATE TABLE ") + nomeTabella + QStringLiteral(" ("),
                               colonne.join(QStringLiteral(",\n")), QStringLiteral(")")};
        try {
            crea.ExecQuery();
            // The engine lets rows into a new table only after its creation is committed, so this
            // cannot wait for the commit of the rows.
            tr->CommitRetaining();
        } catch (...) {
            // A rollback that fails as well is swallowed, so that the bare throw below passes on
            // the first error, the one that explains the failure.
            try {
                tr->RollbackRetaining();
            } catch (...) {
            }
            throw;
        }
    }

    // The position is noted and the controls are detached before the dataset moves, so the view
    // does not follow it; both are put back after the copy.
    const int posizione = risposta->RecNo();
    risposta->DisableControls();
    risposta->First();
    TStatBarForm stato(&f_);
    stato.show();
    QApplication::processEvents();
    int esito = 1;
    // Declared outside the try because the handler writes it to a file.
    QStringList istruzione;
    try {
        TIBSQL inserisci;
        inserisci.Database = db;
        inserisci.Transaction = tr;
        // A local table is unknown to the server, so its rows have to travel through parameters.
        // Otherwise the server fills the table by itself from the result's statement.
        if (locale) {
            // The rows of the local table, one by one.
            QStringList parametri;
            // The parameters are numbered like the fields, from 0, so FieldNo finds the right one:
            // three fields give "VALUES (:P0, :P1, :P2)".
            for (size_t i = 0; i < campi.size(); ++i)
                parametri << QStringLiteral(":P%1").arg(i);
            istruzione = {QStringLiteral("INSERT INTO ") + nomeTabella + QStringLiteral(" "),
                          QStringLiteral("VALUES (") + parametri.join(QStringLiteral(", ")) +
                              QStringLiteral(")")};
            inserisci.SQL = istruzione;
            TLocalQuery righe;
            righe.DatabaseName = locale->DatabaseName;
            righe.SQL = locale->SQL;
            righe.Open();
            for (; !righe.Eof(); righe.Next()) {
                for (TField* f : righe.Fields())
                    inserisci.Params().Set(QStringLiteral("P%1").arg(f->FieldNo()), f->Value());
                inserisci.ExecQuery();
            }
        } else {
            // The result's statement is placed behind the INSERT as it stands, and a colon in it
            // must not be taken for a parameter. No columns are named, so the values match by
            // position: the table was created in the order of the result's fields.
            inserisci.ParamCheck = false;
            istruzione =
                QStringList{QStringLiteral("INSERT INTO ") + nomeTabella + QStringLiteral(" ")} +
                f_.TabRispTmp->SQL;
            inserisci.SQL = istruzione;
            inserisci.ExecQuery();
        }
        tr->CommitRetaining();
    } catch (const std::exception& e) {
        // The rollback takes back the rows alone; the table was committed earlier and stays. The
        // exception ends here, so the clean-up below runs after a failure too.
        esito = 0;
        try {
            tr->RollbackRetaining();
        } catch (...) {
        }
        // The statement is kept for whoever looks into the failure.
        const QString cartellaFile = QFileInfo(QDir::currentPath()).isWritable()
                                         ? QDir::currentPath()
                                         : paths::ToNative(f_.DirectoryLavoro);
        // Each failure replaces the file of the one before. If it cannot be opened it is left out
        // and the message still appears.
        QFile file(paths::Join(cartellaFile, QStringLiteral("queryib.sql")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(formats::ToWin1252(istruzione.join(QStringLiteral("\r\n")) +
                                          QStringLiteral("\r\n")));
        ShowMessage(MsgType::Error,
                    QStringLiteral("E' avvenuto un errore durante l'esportazione\r") + ErrorText(e),
                    MsgButtons::OkCancel, &f_);
    }
    stato.close();
    // A record number of 0 means that there was no current record to return to.
    if (posizione > 0)
        risposta->SetRecNo(posizione);
    risposta->EnableControls();
    try {
        tr->CommitRetaining();
    } catch (...) {
    }
    return esito;
}

// Both formats follow one path and differ in the entry point called, the extension named in
// messages and the check of the database's path. The library receives the database and the
// statement and reads the rows itself; nothing is handed over row by row.
void TEsportazioneQuery::EsportaFoglio(TQIBEspForm& d, TTipoEsportazione tipo, int esito) {
    const bool xls = tipo == TTipoEsportazione::Excel;
    const char* entrata = xls ? "ExportXlsAnsi" : "ExportXlsXAnsi";
    const QString estensione = xls ? QStringLiteral("xls") : QStringLiteral("xlsx");
    // Starts as a failure, so a missing library, a missing function or a call that was given up
    // all end in the error message at the bottom, after their own explanation.
    int32_t risultato = -1;
    // False only while the library is being unloaded; the handler uses it to tell an error at that
    // moment from one in loading or calling.
    bool liberata = true;
    try {
        std::unique_ptr<TLibrary> lib = TLibrary::Load(QStringLiteral("Mirtax.dll"));
        if (!lib) {
            ShowMessage(MsgType::Error, QStringLiteral("Non trovato il file Mirtax.dll"),
                        MsgButtons::Ok, &f_);
        } else if (auto funzione = lib->Function<TExportXlsAnsi>(entrata); !funzione) {
            ShowMessage(MsgType::Error,
                        QStringLiteral("Non trovata funzione %1 nel file Mirtax.dll")
                            .arg(QLatin1String(entrata)),
                        MsgButtons::Ok, &f_);
        } else {
            QString database, sql;
            bool chiama = true;
            TDataSet* risposta = f_.Risposta();
            // An augmented result lives in a local table, so the library gets that file's path in
            // place of a database.
            if (TLocalQuery* l = f_.FQuer->RispostaLocale(); l && IsLocalDataSet(risposta)) {
                database = FileLocale(*l);
                sql = l->SQL.join(QLatin1Char('\n'));
            } else {
                TIBDatabase* db = f_.TabRispTmp->WorkingDatabase();
                database = db->DatabaseName;
                sql = f_.TabRispTmp->SQL.join(QLatin1Char('\n'));
                // A name that a server resolves is passed as it is: the library reaches the
                // database the same way. A file name that names nothing here is asked of the
                // engine.
                if (xls && !NomeServer(database) && !QFileInfo::exists(paths::ToNative(database))) {
                    TIBSQL q;
                    q.Database = db;
                    q.SQL = {QStringLiteral("SELECT MON$DATABASE_NAME AS FILENAME"),
                             QStringLiteral("FROM MON$DATABASE")};
                    q.ExecQuery();
                    // No row and a null value both become an empty text, which is refused like a
                    // path that does not exist on this machine.
                    const QVariant v = q.Eof() ? QVariant() : q.Value(0);
                    const QString risposto = v.isNull() ? QString() : VariantText(v).trimmed();
                    if (risposto.isEmpty() || !QFileInfo::exists(risposto)) {
                        ShowMessage(MsgType::Warning,
                                    QStringLiteral("Impossibile stabilire correttamente il "
                                                   "percorso del database.\rPercorso di "
                                                   "riferimento:\r") +
                                        database +
                                        QStringLiteral("\r\rNOTA: verificare la configurazione "
                                                       "di dati.ini"),
                                    MsgButtons::Ok, &f_);
                        chiama = false;
                    } else {
                        database = risposto;
                    }
                }
            }
            if (chiama) {
                QString cartella = paths::ToNative(d.EditPercorso->text());
                // A folder gets its closing "/" once: "C:/export" becomes "C:/export/". An empty
                // one stays empty and reaches the library as a null pointer.
                if (!cartella.isEmpty() && !cartella.endsWith(QLatin1Char('/')))
                    cartella += QLatin1Char('/');
                // The five texts are named objects because the pointers passed below lead into
                // them and must hold until the call returns.
                const TTestoAnsi a(sql), b(database), c(cartella), e(d.EditNomeFile->text()),
                    m(paths::ToNative(d.EditExcelPreimpostato->text()));
                risultato = funzione(a.c(), b.c(), c.c(), e.c(), m.c());
            }
        }
        // The library is released here, inside the try, so that an exception from unloading is
        // caught with the flag still false.
        liberata = false;
        lib.reset();
        liberata = true;
    } catch (const std::exception& e) {
        risultato = -1;
        const QString messaggio = ErrorText(e);
        ShowMessage(MsgType::Error,
                    liberata
                        ? QStringLiteral("Errore nell'accesso alla DLL esterna per la "
                                         "creazione del file ") +
                              estensione +
                              (messaggio.isEmpty() ? QString() : QStringLiteral("\r\r") + messaggio)
                        : QStringLiteral("Errore interno nella DLL esterna per la creazione "
                                         "del file ") +
                              estensione,
                    MsgButtons::Ok, &f_);
    }
    // A negative result is a failure; zero and above count as success. The success is announced
    // only when the file is not to be opened afterwards.
    if (risultato < 0)
        ShowMessage(MsgType::Error, kErroreExcel, MsgButtons::Ok, &f_);
    else if (esito == kEsitoOk)
        ShowMessage(MsgType::Information, kTerminatoExcel, MsgButtons::Ok, &f_);
}

// Runs a program to its end with its output added to a file, and throws if the file cannot be
// opened or the program does not start.
void TEsportazioneQuery::ExecuteCommandAndAppendToFile(const QString& programma,
                                                       const QStringList& parametri,
                                                       const QString& uscita,
                                                       const QString& cartella) {
    // Opening the file once beforehand creates it if needed and gives an error that names it; the
    // process would only report that it could not start.
    QFile prova(uscita);
    if (!prova.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("Impossibile aprire il file %1: %2")
                                     .arg(uscita, prova.errorString())
                                     .toStdString());
    prova.close();
    QProcess p;
    p.setWorkingDirectory(cartella);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(uscita, QIODevice::Append);
    // A program that reads its input finds the end at once instead of waiting for it.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(programma, parametri);
    if (!p.waitForStarted(-1))
        throw std::runtime_error(QStringLiteral("Impossibile avviare %1: %2")
                                     .arg(programma, p.errorString())
                                     .toStdString());
    // Waits without a time limit: the caller reads the output file next, so the program must have
    // finished writing.
    p.waitForFinished(-1);
}

// On entry `percorso` names the text file, on a true return the spreadsheet file. The text is
// first turned into UTF-8 and only then given to the library. When the library or its function is
// missing, the path stays unchanged and false tells the caller to stop.
bool TEsportazioneQuery::ConvertiTesto(TQIBEspForm& d, TTipoEsportazione tipo, int esito,
                                       QString& percorso, const std::vector<TFieldDef>& campi) {
    Q_UNUSED(d);
    // From "dati/ORDINI.csv" come "dati/ORDINIutf8.csv" for the converted text and
    // "dati/ORDINI.xls" for the result.
    const QString utf8 = SenzaEstensione(percorso) + QStringLiteral("utf8.csv");
    const QString destinazione = SenzaEstensione(percorso) + QStringLiteral(".xls");
    // The converted text is appended to its file: one left by an earlier conversion goes first.
    QFile::remove(utf8);
    // The bytes are Windows-1252: "€", "Š", "Ž" and the typographic quotes are no ISO-8859-1.
    ExecuteCommandAndAppendToFile(QStringLiteral("iconv"),
                                  {QStringLiteral("-f"), QStringLiteral("WINDOWS-1252"),
                                   QStringLiteral("-t"), QStringLiteral("UTF-8"), percorso},
                                  utf8, QFileInfo(percorso).absolutePath());
    // This flag picks the name of the function here and its signature at the call below. The two
    // have to agree, since the symbol comes back as an untyped pointer.
    const bool numeri = tipo == TTipoEsportazione::ExcelL;
    const char* entrata = numeri ? "CSVToXLSNum" : "CSVToXLS";
    std::unique_ptr<TLibrary> lib = TLibrary::Load(QStringLiteral("Calvoxer.dll"));
    if (!lib) {
        ShowMessage(MsgType::Warning, QStringLiteral("Attenzione: file \"Calvoxer.dll\" mancante"),
                    MsgButtons::Ok, &f_);
        return false;
    }
    void* funzione = lib->Symbol(entrata);
    if (!funzione) {
        ShowMessage(
            MsgType::Warning,
            QStringLiteral("Attenzione: funzione \"%1\" non trovata nel file \"Calvoxer.dll\"")
                .arg(QLatin1String(entrata)),
            MsgButtons::Ok, &f_);
        lib.reset();
        return false;
    }
    const TTestoAnsi sorgente(utf8), bersaglio(destinazione);
    int32_t risultato = 0;
    if (numeri) {
        // Columns are given by position from 0, each followed by ";": a text, an integer and a
        // decimal field give "1;2;". Without numeric columns the list is empty and is passed as a
        // null pointer.
        QString lista;
        for (size_t i = 0; i < campi.size(); ++i)
            if (TipoNumerico(campi[i].DataType))
                lista += QString::number(i) + QLatin1Char(';');
        const TTestoAnsi colonne(lista);
        risultato =
            reinterpret_cast<TCSVToXLSNum>(funzione)(sorgente.c(), bersaglio.c(), ';', colonne.c());
    } else {
        risultato = reinterpret_cast<TCSVToXLS>(funzione)(sorgente.c(), bersaglio.c(), ';');
    }
    // This library reports success with 1, unlike the one in EsportaFoglio, where a negative
    // number means failure.
    if (risultato != 1)
        ShowMessage(MsgType::Error, kErroreExcel, MsgButtons::Ok, &f_);
    else if (esito != kEsitoApriExcel)
        ShowMessage(MsgType::Information, kTerminatoExcel, MsgButtons::Ok, &f_);
    // The library is let go before its input is deleted. Both texts are intermediate and are
    // removed whatever the result; from here on the path names the spreadsheet file.
    lib.reset();
    QFile::remove(percorso);
    QFile::remove(utf8);
    percorso = destinazione;
    return true;
}

// The program is started detached, so it lives on when the builder closes. The path is passed as
// one argument and needs no quotes for its blanks.
void TEsportazioneQuery::ApriExcel(const QString& percorso) {
    const QString programma = CaricaParametro(QStringLiteral("Programma riferimento Excel"));
    if (programma.isEmpty()) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Errore: specificare parametro \"Programma riferimento Excel\" "
                                   "nel dorvane.ini"),
                    MsgButtons::Ok, &f_);
        return;
    }
    if (!QProcess::startDetached(paths::ToNative(programma), {percorso}))
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Impossibile avviare il programma ") + programma, MsgButtons::Ok,
                    &f_);
}

// The fallback writes text only and ends without a word for any other kind. It walks the result on
// screen instead of querying again, so it needs no new statement, but it writes just the visible
// fields under their display labels.
void TEsportazioneQuery::EsportaVecchio() {
    QString nome = NomeFileExport.isEmpty()
                       ? f_.TabellaPrincipale.toUpper() + QStringLiteral(".CSV")
                       : NomeFileExport;
    QString separatore = QStringLiteral(";");
    TQIBEspForm d(&f_, f_.Ditta, nome, separatore);
    d.setFont(f_.font());
    const int esito = ShowModal(&d);
    if ((esito != kEsitoOk && esito != kEsitoApriExcel) ||
        d.TipoEsportazione != TTipoEsportazione::Testo)
        return;
    TOpzioniTesto o;
    o.Separatore = separatore;
    o.LunghezzaFissa = d.ButtonLunghezzaFissa->isChecked();
    o.SaltaIntestazioni = d.CheckSaltaIntestazioni->isChecked();
    o.MemoEstesi = d.StampaMemoEstesi == QLatin1String("Si");
    o.RtfInChiaro = d.CheckRTFInChiaro->isChecked();
    o.TagACapo = d.TagRitornoCapo;
    TDataSet* ds = f_.Risposta();
    // Reading moves the result on screen, so it goes back to its first record on the way out, even
    // through an exception. The destructor swallows errors because one thrown during unwinding
    // would end the program.
    struct TornaAllInizio {
        TDataSet* ds;
        ~TornaAllInizio() {
            try {
                if (ds->Active())
                    ds->First();
            } catch (...) {
            }
        }
    } torna{ds};
    TSorgenteVisibili sorgente(*ds);
    std::vector<TColonnaTesto> colonne;
    for (TField* campo : sorgente.CampiVisibili()) {
        TColonnaTesto c;
        c.Nome = campo->DisplayName();
        c.Tipo = campo->DataType();
        // A field without a display width takes one from its type and size. The column is then
        // made at least as wide as its heading: width 5 under "Importo" becomes 7.
        const int w = campo->DisplayWidth > 0
                          ? campo->DisplayWidth
                          : LarghezzaBaseCampo(campo->DataType(), campo->Size());
        c.Larghezza = std::max(w, int(c.Nome.size()));
        // Looked up by field number, not by the position in this loop, because hidden fields are
        // skipped and would shift the count.
        c.Raggruppamento = query::TipoRaggruppamento(f_.FQuer->CodiceRaggruppa(campo->FieldNo()));
        colonne.push_back(c);
    }
    // No total and no progress callback are passed: this way shows no progress window.
    ScriviFileTesto(paths::ToNative(nome), sorgente, colonne, o);
    if (esito == kEsitoOk)
        ShowMessage(MsgType::Information, kTerminatoTesto, MsgButtons::Ok, &f_);
}

// Connects the export to the form. Each click makes its own exporter, which lives until the click
// is dealt with, so no lock or file name carries over to the next. The lambda captures nothing and
// works on the form it is given.
void AllestisciEsportazione(TIBLQueryForm& f) {
    f.OnEsporta = [](TIBLQueryForm* q) {
        TEsportazioneQuery esportazione(*q);
        esportazione.NomeFileExport = q->TestoEsportazione;
        esportazione.ButtonEsportaClick();
    };
}

} // namespace reports
