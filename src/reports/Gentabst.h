#pragma once
// The text-table report of the builder's print command: the result (or the single-record view)
// made into fixed-width text lines of "|"-separated cells, at most 137 characters each, paged
// into two local tables, one row per page (TESTATT.DB) and one per line (RIGHET.DB), which a
// report engine then prints: the print engine with a one-column layout (kind 1) or the
// report-job engine with the descriptor "TEXT.rpt" (kind 2).
//
// The tables live under the working directory, "STAMPE\TEXT\TESTATT\TESTATT.DB" and
// "STAMPE\TEXT\RIGHET\RIGHET.DB". A table that another user holds is left alone and the next
// alternative name is used (TESTA01.DB, RIGHE01.DB, ...); tables under alternative names are
// deleted when the generator goes, those under the standard names stay on disk, emptied at the
// next report.

#include "CodiciQuery.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TDataSet;
class TField;
class TIBLQueryForm;
class TLocalTable;

namespace reports {

// The longest text line, and how much of it the line table keeps.
constexpr int kLunghezzaMassimaRiga = 137;
constexpr int kLunghezzaDescrizione = 136;

// Adds a cell and its closing "|" to a line that starts with "|": the whole cell when the line
// stays within 137 characters, else only its first 137 - length - 1 characters (nothing, not
// even the "|", when that is below 1), so the line ends at 137 with "|".
void AggiungiCella(QString& riga, const QString& cella);

// The page and line tables and the paging state. Never shown: it owns the tables.
class TGenTabStForm : public QObject {
    Q_OBJECT
public:
    // `righeIntestazione`: the five heading lines repeated at the top of each page (the title,
    // the notes, an empty line, the column headings, the dash line). `righePerPagina` <= 0 reads
    // "RigheStampaQuery" of the company's section of the fallback parameter file (50 when missing
    // or not a number). Throws ELocalTableError when a table cannot be made or emptied.
    TGenTabStForm(QObject* owner, const QStringList& righeIntestazione, bool numeraPagine,
                  const QString& ditta, const QString& directoryLavoro, int righePerPagina = 0);
    ~TGenTabStForm() override; // deletes the tables made under alternative names; never throws

    TLocalTable* TabTestatT = nullptr;
    TLocalTable* TabRigheT = nullptr;

    void CreaTestatT();
    void CreaRigheT();
    void AggiungiPagina();
    void AggiungiRiga(const QString& testo);
    void TerminaUltimaPagina();
    void FormClose() {}

    QString Caption; // "Query Clienti - Ditta: " + the company
    QStringList RigheIntestazione;
    bool NumeraPagineTesto = false;
    int RighePerPagina = 50;
    int ContatorePagine = 0;
    int ContatoreRighe = 0;
    QString CartellaTestata, CartellaRighe;
    QString NomeStandardTestata = QStringLiteral("TESTATT.DB");
    QString NomeStandardRighe = QStringLiteral("RIGHET.DB");

    // The fewest lines a page can have: the headings, one line and the page number.
    static constexpr int kMinimoRighe = 8;

private:
    void Accoda(const QString& testo); // a line on the current page, without the page check
    void ApriVuota(TLocalTable& tabella, void (TGenTabStForm::*crea)());

    // The line table's fields, found once: every line sets them.
    TField* campoPagina_ = nullptr;
    TField* campoRiga_ = nullptr;
    TField* campoDescrizione_ = nullptr;
};

// The cells of the printed dataset: its visible fields in display order with their widths, the
// heading and dash lines, and whether a total is wanted.
struct TColonneTesto {
    std::vector<TField*> Campi;
    std::vector<int> Larghezze;
    QString Intestazione, Trattini;
    bool Totali = false;
};

// `vistaSingoloRecord`: the value column (position 1) takes `larghezzaValoreRecord`.
TColonneTesto ColonneTesto(const TDataSet& ds, const query::TCodici& codici,
                           bool vistaSingoloRecord, int larghezzaValoreRecord);
// The text lines of the dataset's current row: one, or with `memoEstesi` as many as the tallest
// memo of the row needs.
QStringList RigheRecord(const TColonneTesto& colonne, const TDataSet& ds,
                        const query::TCodici& codici, bool memoEstesi);
// The totals line of the visible cells from the accumulators (by field number).
QString RigaTotali(const TColonneTesto& colonne, const query::TCodici& codici,
                   const std::array<long double, 256>& accumulatori);

// The text lines of the builder's printed dataset paged into the tables (the generator returned
// holds them until it is freed). Throws on a failure of the tables or of the dataset.
std::unique_ptr<TGenTabStForm> GeneraTabelleTesto(TIBLQueryForm& f, bool memoEstesi,
                                                  int righePerPagina);

// The one-column layout of the page and line tables, written to `percorso` (its folder made when
// missing); the builder's layout then counts as generated, of kind 1. Throws std::runtime_error
// with the Italian message when the file cannot be written.
void CreaFileLSTStandard(TIBLQueryForm& f, const QString& percorso);
// Prints the page and line tables through the print engine with the layout at `percorso`.
void StampaReportLSTStandard(TIBLQueryForm& f, TGenTabStForm& tabelle, int opzioni,
                             const QString& percorso);
// Prints them through the report-job engine with the descriptor "report\<nome>.rpt" of the bin
// directory, in the window "STAMPA QUERY"; returns when the window closes.
void StampaReportTesto(TIBLQueryForm& f, TGenTabStForm& tabelle, const QString& nomeReport);

// Kind 1 (print engine, CreaFileLSTStandard + StampaReportLSTStandard) or 2 (report-job
// engine with TEXT.rpt), with the dialog's report name, "StampaMemoEstesi" and lines per page.
void StampaTabellaTesto(TIBLQueryForm& f, int tipo, const QString& nomeReport, bool memoEstesi,
                        int righePerPagina);

// The messages of this report.
extern const char* const kErroreMotoreReport; // "ATTENZIONE: directory bin errata o CRW ..."

} // namespace reports
