/*
 * Turns the rows of a query result into fixed-width text lines held in two local tables, one with
 * a row per page and one with the lines of those pages, then prints them through one of two report
 * engines. GeneraTabelleTesto measures the columns, walks the dataset once and feeds each record's
 * lines to TGenTabStForm, which breaks them into pages with five heading lines on top. The column
 * list made before the walk fixes order and widths for headings, records and totals alike, so the
 * bars line up. TerminaUltimaPagina has to come after the last line and before printing.
 * StampaTabellaTesto runs the whole sequence and shows any standard exception as a message.
 */
#include "Gentabst.h"

#include "DataSet.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IniFile.h"
#include "LayoutText.h"
#include "LocalTable.h"
#include "LocalTables.h"
#include "MessageBox.h"
#include "Paths.h"
#include "ReportJobs.h"
#include "Reports.h"
#include "TL6.h"
#include "TabX.h"
#include "UtilitaTesto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace reports {

// Shown when the job engine returns no job for the report file; it is read as UTF-8.
const char* const kErroreMotoreReport = "ATTENZIONE: directory bin errata o CRW non inizializzato";

namespace {

// Starts the last line of a numbered page; the page number is appended to it.
const QString kPaginaN = QStringLiteral("Pagina N° ");

QString Testo(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The width in characters of a field with no display width of its own.
int LarghezzaBase(const TField& f) {
    // Same rule as the text file export, so both outputs start from the same default width.
    return query::LarghezzaBaseCampo(f.DataType(), f.Size());
}

bool MemoOBlob(const TField& f) {
    return f.DataType() == TFieldType::ftMemo || f.DataType() == TFieldType::ftBlob;
}

// The types whose values add up in the totals.
bool DaTotalizzare(const TField& f) {
    switch (f.DataType()) {
    case TFieldType::ftFloat:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftBCD:
        return true;
    default:
        return false;
    }
}

// The codes are indexed by field number, not by position in the dataset. A number outside the
// array gives 0 instead of reading past its end.
int Codice(const query::TCodici& codici, const TField& f) {
    return f.FieldNo() >= 0 && f.FieldNo() < query::kColonneCodici ? codici[size_t(f.FieldNo())]
                                                                   : 0;
}

// Every wrapped line of a memo for a width, empty ones included.
QStringList RigheMemo(const QString& testo, int larghezza) {
    // An empty memo gives an empty list, not one empty line.
    QStringList righe;
    int da = 0;
    while (da < testo.size()) {
        int consumati = 0;
        righe << query::EstraiRigaMemo(testo, da, larghezza, &consumati);
        // Without this stop a call that consumes nothing would leave the position where it is and
        // loop for ever. The line it returned is kept.
        if (consumati <= 0)
            break;
        da += consumati;
    }
    return righe;
}

// A number of a grouped float column in its cell: right-aligned, empty for 0.
QString NumeroRaggruppato(double valore, int raggruppamento, int larghezza) {
    // Grouping 1 prints two decimals, any other value none; callers come here only with 1 or 2.
    return query::AllineaADestra(raggruppamento == 1 ? query::FormattaDueDecimali(valore)
                                                     : query::FormattaSenzaDecimali(valore),
                                 larghezza);
}

QString Cella(const QString& testo, int larghezza) {
    // The final true makes leftJustified cut as well as pad, so the result is exactly the given
    // width: for width 5, "abc" gets two spaces and "abcdefg" becomes "abcde".
    return testo.leftJustified(larghezza, QLatin1Char(' '), true);
}

// The line kept by the line table.
QString Descrizione(const QString& riga) {
    // Cut to the declared size of the Descrizione column, so a longer line never reaches the
    // field.
    return riga.left(kLunghezzaDescrizione);
}

} // namespace

// Appends a cell and its closing bar without letting the line pass kLunghezzaMassimaRiga.
// Headings, records and totals all go through here, so with equal widths they are cut at the same
// column.
void AggiungiCella(QString& riga, const QString& cella) {
    const int l = int(riga.size()), p = int(cella.size());
    if (l + p + 1 <= kLunghezzaMassimaRiga) {
        riga += cella;
        riga += QLatin1Char('|');
        return;
    }
    // Room left for text once one place is kept for the bar. With 4 places free and a cell of 10,
    // 3 characters and the bar go in and the line is full; with 1 place free this gives 0 and the
    // cell is dropped whole.
    const int resto = kLunghezzaMassimaRiga - l - 1;
    if (resto < 1)
        return;
    riga += cella.left(resto);
    riga += QLatin1Char('|');
}

// ---------------------------------------------------------------------------------------------
// The tables and the paging

TGenTabStForm::TGenTabStForm(QObject* owner, const QStringList& righeIntestazione,
                             bool numeraPagine, const QString& ditta,
                             const QString& directoryLavoro, int righePerPagina)
    : QObject(owner), RigheIntestazione(righeIntestazione), NumeraPagineTesto(numeraPagine) {
    setObjectName(QStringLiteral("GenTabStForm"));
    Caption = QStringLiteral("Query Clienti - Ditta: ") + ditta;
    // Paging reads headings 0 to 4 by index, so a shorter list is filled with empty lines. Index 3
    // must be the column headings and index 4 the dashes, because the end of a page reuses them.
    while (RigheIntestazione.size() < 5)
        RigheIntestazione << QString();
    CartellaTestata = paths::Join(directoryLavoro, QStringLiteral("STAMPE\\TEXT\\TESTATT"));
    CartellaRighe = paths::Join(directoryLavoro, QStringLiteral("STAMPE\\TEXT\\RIGHET"));
    // A positive argument wins. Otherwise the value comes from the ini file, in the section named
    // after ditta, and a missing, non-numeric or non-positive entry ends as 50.
    if (righePerPagina <= 0) {
        const IniFile ini(FileIniDorvane(QCoreApplication::applicationFilePath()));
        bool ok = false;
        righePerPagina =
            ini.ReadString(ditta, QStringLiteral("RigheStampaQuery")).trimmed().toInt(&ok);
        if (!ok || righePerPagina <= 0)
            righePerPagina = 50;
    }
    // Fewer lines than the headings, one line and the page number would page for ever.
    RighePerPagina = std::max(righePerPagina, kMinimoRighe);

    TabTestatT = new TLocalTable(this);
    TabTestatT->setObjectName(QStringLiteral("TabTestatT"));
    TabTestatT->DatabaseName = CartellaTestata;
    TabTestatT->TableName = NomeStandardTestata;
    TabRigheT = new TLocalTable(this);
    TabRigheT->setObjectName(QStringLiteral("TabRigheT"));
    TabRigheT->DatabaseName = CartellaRighe;
    TabRigheT->TableName = NomeStandardRighe;
    try {
        ApriVuota(*TabTestatT, &TGenTabStForm::CreaTestatT);
        ApriVuota(*TabRigheT, &TGenTabStForm::CreaRigheT);
        // Looked up once, after the tables are open, because Accoda uses these three fields for
        // every line written.
        campoPagina_ = TabRigheT->FieldByName(QStringLiteral("NumeroPagina"));
        campoRiga_ = TabRigheT->FieldByName(QStringLiteral("NumeroRiga"));
        campoDescrizione_ = TabRigheT->FieldByName(QStringLiteral("Descrizione"));
        ContatorePagine = 0;
        ContatoreRighe = 0;
        // The first page gets its row and headings here; later ones get them from AggiungiRiga
        // when a page fills up. With the counter at 0, these five calls only append, provided the
        // page has room for them.
        AggiungiPagina();
        for (int i = 0; i < 5; ++i)
            AggiungiRiga(RigheIntestazione[i]);
    } catch (...) {
        // A constructor that throws never has its destructor run, so the cleanup done there is
        // repeated here before the exception goes on.
        EliminaTabellaAlternativa(*TabTestatT, NomeStandardTestata);
        EliminaTabellaAlternativa(*TabRigheT, NomeStandardRighe);
        throw;
    }
}

TGenTabStForm::~TGenTabStForm() {
    EliminaTabellaAlternativa(*TabTestatT, NomeStandardTestata);
    EliminaTabellaAlternativa(*TabRigheT, NomeStandardRighe);
    // An exception leaving a destructor would end the program, so a failed close is swallowed. The
    // tables may already be closed by then, since StampaReportTesto closes them.
    try {
        TabTestatT->Close();
        TabRigheT->Close();
    } catch (...) {
    }
}

// Leaves the table open and empty whichever way it goes. The function passed as crea is the
// builder for this table, used when the check does not report an existing free file.
void TGenTabStForm::ApriVuota(TLocalTable& tabella, void (TGenTabStForm::*crea)()) {
    // A free file is made anew with its own fields rather than emptied: deleting the rows of a
    // big table reads and frees every page, and the rows written next would go through the
    // rollback journal page by page.
    if (VerificaTabella(tabella, false) == TEsitoVerifica::EsisteLibera)
        tabella.CreateTable();
    else
        (this->*crea)();
    tabella.Close();
    tabella.Open();
}

// One row per page holding only its number. The key on that number gives the page order that the
// printing loop follows.
void TGenTabStForm::CreaTestatT() {
    TabTestatT->Close();
    CreaCartella(CartellaTestata);
    TabTestatT->FieldDefs().Clear();
    TabTestatT->FieldDefs().Add(QStringLiteral("NumeroPagina"), TFieldType::ftSmallint);
    TabTestatT->PrimaryIndexFields = QStringLiteral("NumeroPagina");
    TabTestatT->CreateTable();
    TabTestatT->Open();
}

// The key is page then line within the page. Line numbers restart at 1 on each page, so neither
// field is unique alone, and the print relies on this order to read each page's lines as one run.
void TGenTabStForm::CreaRigheT() {
    TabRigheT->Close();
    CreaCartella(CartellaRighe);
    TabRigheT->FieldDefs().Clear();
    TabRigheT->FieldDefs().Add(QStringLiteral("NumeroPagina"), TFieldType::ftSmallint);
    TabRigheT->FieldDefs().Add(QStringLiteral("NumeroRiga"), TFieldType::ftFloat);
    TabRigheT->FieldDefs().Add(QStringLiteral("TipoRiga"), TFieldType::ftSmallint);
    TabRigheT->FieldDefs().Add(QStringLiteral("Descrizione"), TFieldType::ftString,
                               kLunghezzaDescrizione);
    TabRigheT->PrimaryIndexFields = QStringLiteral("NumeroPagina;NumeroRiga");
    TabRigheT->CreateTable();
    TabRigheT->Open();
}

// Adds only the page row. The line counter is left alone, so the caller resets it and writes the
// headings.
void TGenTabStForm::AggiungiPagina() {
    ++ContatorePagine;
    TabTestatT->Append();
    TabTestatT->Field(0)->SetAsInteger(ContatorePagine);
    TabTestatT->Post();
}

// Writes one line on the current page with no check for a full page. Headings and page footers use
// it directly; going through AggiungiRiga for them would start the paging again from inside
// itself.
void TGenTabStForm::Accoda(const QString& testo) {
    ++ContatoreRighe;
    TabRigheT->Append();
    campoPagina_->SetAsInteger(ContatorePagine);
    campoRiga_->SetAsFloat(ContatoreRighe);
    // Goes through the cut to the column size, as a line can be longer than what the table keeps.
    campoDescrizione_->SetAsString(Descrizione(testo));
    TabRigheT->Post();
}

// Appends a line, first closing the page and opening the next when the current one is full. With
// page numbers on, two lines are held back for the footer: with 50 lines per page, 5 are headings,
// 43 are content and 2 are footer; without numbers 45 are content.
void TGenTabStForm::AggiungiRiga(const QString& testo) {
    const int n = NumeraPagineTesto ? 2 : 0;
    if (ContatoreRighe >= RighePerPagina - n) {
        if (n == 2 && ContatoreRighe == RighePerPagina - 2) {
            Accoda(RigheIntestazione[4]);
            Accoda(kPaginaN + QString::number(ContatorePagine));
        }
        AggiungiPagina();
        ContatoreRighe = 0;
        for (int i = 0; i < 5; ++i)
            Accoda(RigheIntestazione[i]);
    }
    Accoda(testo);
}

// Fills the last page to its full height and gives it the footer that AggiungiRiga writes only on
// a page change. Call it once, after the last line.
void TGenTabStForm::TerminaUltimaPagina() {
    const int n = NumeraPagineTesto ? 2 : 0;
    // Lines still free above the footer. With 50 per page, numbering on and 20 written this is 28,
    // which brings the counter to 48 without triggering a page change.
    const int libere = RighePerPagina - ContatoreRighe - n;
    if (libere > 0) {
        // The filler is the column heading line with everything but its bars blanked, so the
        // column rules run down to the foot of the page.
        QString vuota = RigheIntestazione[3];
        for (QChar& c : vuota)
            if (c != QLatin1Char('|'))
                c = QLatin1Char(' ');
        for (int i = 0; i < libere; ++i)
            AggiungiRiga(vuota);
    }
    // At least two lines must remain for the dashes and the page number. After the filling above
    // exactly two do.
    if (RighePerPagina - ContatoreRighe > 1 && n == 2) {
        Accoda(RigheIntestazione[4]);
        Accoda(kPaginaN + QString::number(ContatorePagine));
    }
    // Both tables are flushed here, before either engine is given them to read.
    TabTestatT->FlushBuffers();
    TabRigheT->FlushBuffers();
}

// ---------------------------------------------------------------------------------------------
// The text lines

TColonneTesto ColonneTesto(const TDataSet& ds, const query::TCodici& codici,
                           bool vistaSingoloRecord, int larghezzaValoreRecord) {
    TColonneTesto c;
    c.Intestazione = QStringLiteral("|");
    for (TField* f : ds.Fields()) {
        if (!f->Visible)
            continue;
        // In single-record view the field at index 1 takes the width given for values; every other
        // field uses its display width, or the default for its type when that is not positive.
        int larghezza = vistaSingoloRecord && f->Index() == 1
                            ? larghezzaValoreRecord
                            : (f->DisplayWidth > 0 ? f->DisplayWidth : LarghezzaBase(*f));
        // At least 1, and never narrower than the display name: a width of 6 with an 11-character
        // name becomes 11.
        larghezza = std::max({1, larghezza, int(f->DisplayName().size())});
        c.Campi.push_back(f);
        c.Larghezze.push_back(larghezza);
        AggiungiCella(c.Intestazione, Cella(f->FieldName(), larghezza));
    }
    // Taken from the finished heading line, so the dashes match it even where the maximum line
    // length cut it.
    c.Trattini = QString(c.Intestazione.size(), QLatin1Char('-'));
    c.Totali = query::ControlloSuTotali(codici, ds);
    return c;
}

// Builds the lines of the dataset's current record without moving it. The columns must come from
// ColonneTesto on the same dataset, because they hold pointers to its fields.
QStringList RigheRecord(const TColonneTesto& colonne, const TDataSet& ds,
                        const query::TCodici& codici, bool memoEstesi) {
    // The wrapped lines of every memo of the dataset, visible or not, at its cell width.
    int numeroRighe = 1;
    // One entry per column, in column order; it stays empty for columns that are not memos.
    std::vector<QStringList> memo(colonne.Campi.size());
    if (memoEstesi) {
        for (TField* f : ds.Fields()) {
            if (!MemoOBlob(*f))
                continue;
            int larghezza = f->DisplayWidth > 0 ? f->DisplayWidth : LarghezzaBase(*f);
            // A visible memo wraps at its column's width, which may have been raised above its
            // own. A hidden one has no column and keeps the width worked out just before.
            for (size_t i = 0; i < colonne.Campi.size(); ++i)
                if (colonne.Campi[i] == f)
                    larghezza = colonne.Larghezze[i];
            const QStringList righe = RigheMemo(f->AsString(), larghezza);
            int piene = 0;
            for (const QString& r : righe)
                piene += r.isEmpty() ? 0 : 1;
            numeroRighe = std::max(numeroRighe, piene);
            for (size_t i = 0; i < colonne.Campi.size(); ++i)
                if (colonne.Campi[i] == f)
                    memo[i] = righe;
        }
    }
    QStringList righe;
    for (int k = 0; k < numeroRighe; ++k) {
        QString riga = QStringLiteral("|");
        for (size_t i = 0; i < colonne.Campi.size(); ++i) {
            const TField& f = *colonne.Campi[i];
            const int larghezza = colonne.Larghezze[i];
            QString testo;
            const int raggruppamento = query::TipoRaggruppamento(Codice(codici, f));
            if (memoEstesi && MemoOBlob(f))
                testo = k < memo[i].size() ? memo[i][k] : QString();
            else if (k > 0)
                testo.clear();
            else if (f.DataType() == TFieldType::ftFloat &&
                     (raggruppamento == 1 || raggruppamento == 2))
                testo = NumeroRaggruppato(f.AsFloat(), raggruppamento, larghezza);
            else
                testo = query::SostituisciACapo(f.AsString()).left(larghezza);
            // Fixes the cell to the column width whatever branch made the text, an empty one
            // included.
            AggiungiCella(riga, Cella(testo, larghezza));
        }
        righe << riga;
    }
    return righe;
}

// Expects the sums by field number, not by column position.
QString RigaTotali(const TColonneTesto& colonne, const query::TCodici& codici,
                   const std::array<long double, 256>& accumulatori) {
    QString riga = QStringLiteral("|");
    for (size_t i = 0; i < colonne.Campi.size(); ++i) {
        const TField& f = *colonne.Campi[i];
        const int larghezza = colonne.Larghezze[i];
        const double valore =
            f.FieldNo() >= 0 && f.FieldNo() < 256 ? double(accumulatori[size_t(f.FieldNo())]) : 0.0;
        QString testo;
        // A zero sum prints as a blank cell, which also covers columns that are not totalled, as
        // their entries stay at 0. Two rows of 10.5 and -10.5 therefore leave the cell empty.
        if (valore != 0) {
            const int raggruppamento = query::TipoRaggruppamento(Codice(codici, f));
            if (f.DataType() == TFieldType::ftFloat && (raggruppamento == 1 || raggruppamento == 2))
                testo = NumeroRaggruppato(valore, raggruppamento, larghezza);
            else
                testo = query::FormattaSenzaDecimali(valore).left(larghezza);
        }
        AggiungiCella(riga, Cella(testo, larghezza));
    }
    return riga;
}

// Fills the tables from the form's result and hands their ownership to the caller. The dataset
// goes back to its starting row when that row can still be found; its controls are switched off
// during the walk.
std::unique_ptr<TGenTabStForm> GeneraTabelleTesto(TIBLQueryForm& f, bool memoEstesi,
                                                  int righePerPagina) {
    // In single-record view the rows come from the temporary record table, otherwise from the
    // query result.
    TDataSet* ds = f.VistaSingoloRecord ? static_cast<TDataSet*>(f.TabRecTmp) : f.Risposta();
    if (!ds)
        throw std::runtime_error("nessun risultato da stampare");
    const query::TCodici& codici = f.FQuer->CodiciRaggruppa;
    const TColonneTesto colonne =
        ColonneTesto(*ds, codici, f.VistaSingoloRecord, f.Stampa.LarghezzaValoreRecord);
    const QStringList intestazione{f.Stampa.TitoloReport, f.Stampa.NoteReport, QString(),
                                   colonne.Intestazione, colonne.Trattini};
    auto tabelle = std::make_unique<TGenTabStForm>(nullptr, intestazione, f.Stampa.NumerazioneTesto,
                                                   f.Ditta, f.DirectoryLavoro, righePerPagina);
    // The sums live in the form and outlast this call, so they are cleared first or a second print
    // would add to the earlier one.
    if (colonne.Totali)
        f.Stampa.Accumulatori.fill(0);

    // The fields that add to the totals: every numeric one marked for a total, visible or not.
    std::vector<TField*> totalizzati;
    if (colonne.Totali)
        for (TField* c : ds->Fields())
            if (DaTotalizzare(*c) && query::EstraiStampaTotale(Codice(codici, *c)) &&
                c->FieldNo() < 256)
                totalizzati.push_back(c);

    // Taken before First moves the cursor.
    TBookmark segno = ds->GetBookmark();
    ds->DisableControls();
    try {
        ds->First();
        while (!ds->Eof()) {
            const QStringList righe = RigheRecord(colonne, *ds, codici, memoEstesi);
            // Done while the cursor is still on the record just formatted. Nulls are skipped and
            // add nothing.
            for (TField* c : totalizzati)
                if (!c->IsNull())
                    f.Stampa.Accumulatori[size_t(c->FieldNo())] += c->AsFloat();
            for (const QString& r : righe)
                tabelle->AggiungiRiga(r);
            ds->Next();
        }
        // The totals go through the same paging as the records, so they can fall on a new page
        // with its headings.
        if (colonne.Totali) {
            tabelle->AggiungiRiga(colonne.Trattini);
            tabelle->AggiungiRiga(RigaTotali(colonne, codici, f.Stampa.Accumulatori));
        }
        tabelle->TerminaUltimaPagina();
    } catch (...) {
        // The controls must come back on before the exception leaves. The tables built so far are
        // released by their unique_ptr.
        ds->EnableControls();
        throw;
    }
    try {
        if (!segno.IsEmpty())
            ds->GotoBookmark(segno);
    } catch (const std::exception&) {
        // The remembered row is gone: the cursor stays where the walk left it.
    }
    ds->FreeBookmark(segno);
    ds->EnableControls();
    return tabelle;
}

// ---------------------------------------------------------------------------------------------
// Kind 1: the print engine with the one-column layout

namespace {

// A font sized in pixels reports a point size of -1 in Qt, and then 8 is used. Fractions are
// rounded, 9.5 giving 10, and the result is at least 1. Bold becomes weight 700, otherwise 400.
QString RigaFont(const QFont& font) {
    return QStringLiteral(" Font={(0,0,0),%1,-16,0,0,0,%2,%3,%4,%5,0,0,0,0,0,%6}")
        .arg(std::max(1, int(std::lround(font.pointSizeF() > 0 ? font.pointSizeF() : 8))))
        .arg(font.bold() ? 700 : 400)
        .arg(font.italic() ? 255 : 0)
        .arg(font.underline() ? 1 : 0)
        .arg(font.strikeOut() ? 1 : 0)
        .arg(font.family());
}

// Builds the layout as text, section by section. Only the font varies; the list has a single
// column showing the field Descrizione, since each table line already holds all the cells of a
// row.
QString TestoLayoutStandard(const QFont& font) {
    // Character 168 is the quote that the TextQuote entries declare, and it encloses the field
    // name in the column definition. The two must stay the same.
    const QString q = QString(QChar(168));
    QStringList t;
    t << QStringLiteral("[List description]") << QStringLiteral("[Description]");
    for (const char* k :
         {"Text=Stampa Query", "FileVersion=3", "Units=SCM-Units", "TextQuote.Start=168",
          "TextQuote.End=168", "Created=20/09/1999, 15:48:25", "CreatedByApp=CORVEX.EXE [1.00]",
          "CreatedByDLL=CMBTL6.DLL [6.042]", "CreatedByUser=ADMINISTRATOR on PUX6",
          "LastModified=20/01/2000, 17:46:46", "LastModifiedByApp=LUMBEX.EXE []",
          "LastModifiedByDLL=CM32L6.DLL [6.042]", "LastModifiedByUser=ADMINISTRATOR on PUX6"})
        t << QLatin1Char(' ') + QLatin1String(k);
    t << QStringLiteral("[Layout]");
    for (const char* k : {"P1.Template=",
                          "P2.Template=",
                          "xOffset=0",
                          "yOffset=0",
                          "xSize=210000",
                          "ySize=296900",
                          "P1.xOffset=0",
                          "P1.yOffset=0",
                          "P1.xSize=210000",
                          "P1.ySize=296900",
                          "P2.xOffset=0",
                          "P2.yOffset=0",
                          "P2.xSize=210000",
                          "P2.ySize=296900",
                          "xGrid=1000",
                          "yGrid=1000",
                          "GridShow=FALSE",
                          "GridSnap=FALSE",
                          "PhysicalPage=TRUE",
                          "P1.PhysicalPage=TRUE",
                          "P2.PhysicalPage=TRUE",
                          "Orientation=1",
                          "P1.Orientation=1",
                          "P2.Orientation=1",
                          "EnhancedExpressions=TRUE",
                          "EnhancedOldExpressions=FALSE",
                          "Decimals=2",
                          "DefFont={(0,0,0),12,-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial}"})
        t << QLatin1Char(' ') + QLatin1String(k);
    t << QStringLiteral("[UserSection]") << QStringLiteral("[SumVariables]");
    // The first 25 names carry a two-digit number, as in Sum1=@Sum01; from 26 on the stem changes,
    // as in Sum26=@Summe26.
    for (int i = 1; i <= 25; ++i)
        t << QStringLiteral(" Sum%1=@Sum%2;F;").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 26; i <= 50; ++i)
        t << QStringLiteral(" Sum%1=@Summe%1;F;").arg(i);
    const struct {
        const char *nome, *condizione, *colore;
        int id;
    } livelli[] = {{"Base", "", "(0,0,0)", 0},
                   {"First Page", "Page() = 1", "(0,128,64)", 1},
                   {"Following Pages", "Page() <> 1", "(0,0,255)", 2}};
    for (const auto& l : livelli)
        t << QStringLiteral("[Layer]") << QStringLiteral(" Name=") + QLatin1String(l.nome)
          << QStringLiteral(" Condition=") + QLatin1String(l.condizione)
          << QStringLiteral(" WorkspaceColor=") + QLatin1String(l.colore)
          << QStringLiteral(" Visible=TRUE") << QStringLiteral(" LayerID=%1").arg(l.id);
    t << QStringLiteral("[Object]");
    for (const char* k :
         {"ObjectID=6", "ObjectName=Elenco", "Identifier=", "Rect=(12000,6000,196700,276700)",
          "FgColor=(255,255,255)", "BkColor=(255,255,255)", "Locked=FALSE", "UserLocked=FALSE",
          "Condition=", "LinkID=14", "LinkToID=0", "LinkMode=32", "LinkTest=-26860", "LayerID=0",
          "GroupID=0"})
        t << QLatin1Char(' ') + QLatin1String(k);
    t << RigaFont(font) << QStringLiteral(" bFooterOnBottom=FALSE")
      << QStringLiteral(" bFillBottom=FALSE") << QStringLiteral(" bTransparent=TRUE");
    // Writes a nested block: its name in brackets, then the lines between braces, indented by two
    // spaces.
    auto blocco = [&t](const char* nome, const QStringList& righe) {
        t << QStringLiteral(" [%1]").arg(QLatin1String(nome)) << QStringLiteral("  {");
        for (const QString& r : righe)
            t << QStringLiteral("  ") + r;
        t << QStringLiteral("  }");
    };
    blocco("ColumnsX", {QStringLiteral("bStripes=FALSE"), QStringLiteral("StripesRaster=1"),
                        QStringLiteral("StripesRasterColor=(192,192,192)"),
                        QStringLiteral("bWrapAllowed=FALSE")});
    QStringList colonne{QStringLiteral(",Width=269000,Separator=TRUE,SepWidth=0,Expression=TRUE,"
                                       "Space=(1000,500,1000,500),bRTF=FALSE,Text=") +
                        q + QStringLiteral("Descrizione") + q};
    for (int i = 0; i < 4; ++i)
        colonne << QStringLiteral("Frame%1=,Show=TRUE,Width=0,SpaceOut=0").arg(i);
    colonne << QStringLiteral("LFont=default") << QStringLiteral("LCondition=")
            << QStringLiteral("IgnoreEmpty=1");
    blocco("Columns", colonne);
    blocco("GroupColumnsX", {QStringLiteral("DataLineMustFollow=TRUE")});
    t << QStringLiteral("[UserVariables]");
    for (int i = 1; i <= 50; ++i)
        t << QStringLiteral(" User%1=@User%2").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    // The second fifty go on from 51 while the name on the right restarts at 01, so 1 gives
    // User51=@Utente01.
    for (int i = 1; i <= 50; ++i)
        t << QStringLiteral(" User%1=@Utente%2").arg(i + 50).arg(i, 2, 10, QLatin1Char('0'));
    return t.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The engine's type of a table field.
int TipoCampo(const TField& f) {
    switch (f.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
        return TL6::TypeNumeric;
    case TFieldType::ftBoolean:
        return TL6::TypeBoolean;
    case TFieldType::ftDate:
        return TL6::TypeDate;
    default:
        return TL6::TypeText;
    }
}

QString ValoreCampo(const TField& f) {
    // Dates go as a count of days from 30 December 1899, so 1 January 2000 is 36526. A null date
    // is an empty string.
    if (f.DataType() == TFieldType::ftDate)
        return f.IsNull() ? QString()
                          : QString::number(double(QDate(1899, 12, 30).daysTo(f.AsDate())));
    return f.AsString();
}

// Passes the values of the current page row, so it has to be called again after each move of that
// table.
void DefineVars1(TL6& ll, const TLocalTable& pagine) {
    const TField* f = pagine.FieldByName(QStringLiteral("NumeroPagina"));
    ll.LlDefineVariableExt(QStringLiteral("NumeroPagina"), ValoreCampo(*f), TipoCampo(*f));
}

// As for the page variables, the values are those of the current row. Descrizione is the name that
// the generated layout refers to.
void DefineFields1(TL6& ll, const TLocalTable& righe) {
    for (const char* nome : {"NumeroPagina", "NumeroRiga", "TipoRiga", "Descrizione"}) {
        const TField* f = righe.FieldByName(QLatin1String(nome));
        ll.LlDefineFieldExt(QLatin1String(nome), ValoreCampo(*f), TipoCampo(*f));
    }
}

} // namespace

void CreaFileLSTStandard(TIBLQueryForm& f, const QString& percorso) {
    const QFileInfo info(percorso);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error(QStringLiteral("Impossibile creare la cartella %1")
                                     .arg(QDir::toNativeSeparators(info.absolutePath()))
                                     .toStdString());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing layout as it was.
    QSaveFile file(percorso);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(printengine::EncodeLayoutFile(TestoLayoutStandard(f.Stampa.FontReport))) < 0 ||
        !file.commit())
        throw std::runtime_error(QStringLiteral("Impossibile scrivere il report %1:\r%2")
                                     .arg(QDir::toNativeSeparators(percorso), file.errorString())
                                     .toStdString());
    // Set only once the file is in place; a failure throws before this point.
    f.LayoutGenerato = true;
    f.TipoLayout = 1;
}

void StampaReportLSTStandard(TIBLQueryForm& f, TGenTabStForm& tabelle, int opzioni,
                             const QString& percorso) {
    TL6 ll(&f);
    ll.SetButtons3D(false);
    ll.SetButtonsWithBitmaps(true);
    ll.SetDialogBoxMode(TL6::DialogStyle::Office97);
    ll.SetMultipleTableLines(true);
    TLocalTable& pagine = *tabelle.TabTestatT;
    TLocalTable& righe = *tabelle.TabRigheT;
    righe.DisableControls();
    // Switches the controls back on at every way out of the function, early returns and exceptions
    // included.
    struct Riabilita {
        TLocalTable& t;
        ~Riabilita() { t.EnableControls(); }
    } riabilita{righe};
    pagine.First();
    righe.First();

    // Names and types are defined from the first rows before the print starts, so the engine knows
    // them when it loads the layout.
    ll.LlDefineVariableStart();
    ll.LlDefineFieldStart();
    DefineVars1(ll, pagine);
    DefineFields1(ll, righe);
    const int avvio = ll.LlPrintWithBoxStart(TL6::ProjectList, percorso, opzioni, TL6::BoxProgress,
                                             &f, QStringLiteral("Stampa in corso..."));
    if (avvio == TL6::ErrFileNotFound) {
        ShowMessage(MsgType::Warning, QStringLiteral("Attenzione: file ") + percorso +
                                          QStringLiteral(" non trovato, impossibile continuare"));
        return;
    }
    if (avvio != 0) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Attenzione: il file ") + percorso +
                        QStringLiteral(" non è un report valido per questa query\r\nSugg.: "
                                       "controllare i campi con totali alla fine."));
        return;
    }
    ll.LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
    if (ll.LlPrintOptionsDialog(&f, QStringLiteral("Configurazione parametri di stampa")) != 0)
        return;

    // The line table is in the order of its index (page, line): each page's lines are read
    // where the previous page's ended, so the whole print walks the lines once. The box text
    // changes only when its percentage does.
    righe.FetchAll();
    // Never 0, as the percentage divides by it.
    const int totale = std::max(1, righe.RecordCount());
    TField* numeroPagina = pagine.FieldByName(QStringLiteral("NumeroPagina"));
    TField* paginaRiga = righe.FieldByName(QStringLiteral("NumeroPagina"));
    int contatore = 1, ultimaPercentuale = -1;
    righe.First();
    for (pagine.First(); !pagine.Eof(); pagine.Next()) {
        const int pagina = numeroPagina->AsInteger();
        // The page variable has to be set before LlPrint begins the page that shows it.
        DefineVars1(ll, pagine);
        ll.LlPrint();
        // Passes over lines of earlier pages, so the match that follows starts on this page's
        // first line. They still count towards the percentage.
        while (!righe.Eof() && paginaRiga->AsInteger() < pagina) {
            righe.Next();
            ++contatore;
        }
        while (!righe.Eof() && paginaRiga->AsInteger() == pagina) {
            const int percentuale = int(std::lround(100.0 * contatore / totale));
            if (percentuale != ultimaPercentuale) {
                ll.LlPrintSetBoxText(QStringLiteral("Stampa in corso..."), percentuale);
                ultimaPercentuale = percentuale;
            }
            DefineFields1(ll, righe);
            // A full page means the current line was not printed: a new page is begun and the same
            // line is tried again before the table moves on.
            while (ll.LlPrintFields() == TL6::ErrPageFull)
                ll.LlPrint();
            righe.Next();
            ++contatore;
        }
    }
    // Closing the list can also need more room, so it is repeated on a new page until it fits.
    while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
        ll.LlPrint();
    ll.LlPrintEnd(0);
    if (opzioni & TL6::PrintPreview) {
        ll.LlPreviewDisplay(percorso, QString(), &f);
        // The preview files are deleted only after the display call that reads them.
        ll.LlPreviewDeleteFiles(percorso, QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Kind 2: the report-job engine

void StampaReportTesto(TIBLQueryForm& f, TGenTabStForm& tabelle, const QString& nomeReport) {
    using namespace reportjobs;
    // The engine is opened only when it is not open yet, and is left open at the end.
    if (!PEEngineOpen())
        PEOpenEngine();
    const QString percorso =
        PercorsoSotto(f.DirectoryBase, QStringLiteral("report\\") + nomeReport + ".rpt");
    const short job = PEOpenPrintJob(percorso);
    if (job == 0) {
        ShowMessage(MsgType::Warning, QString::fromUtf8(kErroreMotoreReport));
        return;
    }
    // Closes the job at every way out once it has been opened.
    struct Chiudi {
        short job;
        ~Chiudi() { PEClosePrintJob(job); }
    } chiudi{job};
    // The engine reads the tables by their files: what was written is committed and the tables
    // let go, so it can open them.
    tabelle.TabTestatT->Close();
    tabelle.TabRigheT->Close();
    // The position in this array is the table number given to the engine, so the report must have
    // the page table first and the line table second.
    const TLocalTable* tavole[] = {tabelle.TabTestatT, tabelle.TabRigheT};
    for (short n = 0; n < 2; ++n) {
        PETableLocation posizione;
        QString errore;
        const QString file =
            paths::ToNative(tavole[n]->DatabaseName) + QLatin1Char('/') + tavole[n]->TableName;
        if (!PEFillTableLocation(posizione, QDir::toNativeSeparators(file), &errore) ||
            !PESetNthTableLocation(job, n, &posizione)) {
            // When the location could not be filled in, its own message is shown; an empty one
            // means the engine refused it, and the engine's text for the job is used.
            ShowMessage(MsgType::Error, errore.isEmpty() ? PEGetErrorText(job) : errore);
            return;
        }
    }
    PEOutputToWindow(job, QStringLiteral("STAMPA QUERY"), CW_USEDEFAULT, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, 0, f.parentWidget());
    if (!PEStartPrintJob(job, true))
        ShowMessage(MsgType::Error, PEGetErrorText(job));
}

void StampaTabellaTesto(TIBLQueryForm& f, int tipo, const QString& nomeReport, bool memoEstesi,
                        int righePerPagina) {
    try {
        // The tables live until the end of this block, so they outlast the printing and are then
        // released by the form's destructor.
        std::unique_ptr<TGenTabStForm> tabelle = GeneraTabelleTesto(f, memoEstesi, righePerPagina);
        // Kind 2 goes to the job engine with an .rpt file; any other value uses the layout engine.
        if (tipo == 2) {
            StampaReportTesto(f, *tabelle, nomeReport);
        } else {
            QString percorso;
            if (!nomeReport.isEmpty()) {
                percorso = PercorsoSotto(f.DirectoryBase,
                                         QStringLiteral("Report\\") + nomeReport + ".lst");
            } else {
                // With no report name a standard layout is written under a fixed name, replacing
                // the one from the previous print, so the current font is always used.
                percorso = PercorsoSotto(f.DirectoryBase, QStringLiteral("Report\\QXTTemp.lst"));
                CreaFileLSTStandard(f, percorso);
            }
            StampaReportLSTStandard(f, *tabelle, TL6::PrintPreview, percorso);
        }
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, Testo(e));
    }
}

} // namespace reports
