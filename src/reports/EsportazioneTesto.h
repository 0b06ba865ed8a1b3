#pragma once
// The text file of an export: a heading line and one line per row, cells in field order with the
// separator between them, CR LF line ends, Windows-1252 text. Plain code over a source of rows,
// so that the archive's one-way cursor, a local table and the result dataset itself all write
// the same cells.

#include "DataSet.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TIBDatabase;
class TIBTransaction;

namespace reports {

// One column of the file.
struct TColonnaTesto {
    QString Nome; // the heading
    TFieldType Tipo = TFieldType::ftUnknown;
    int Larghezza = 0;      // W: the display width, raised to the length of the label
    int Raggruppamento = 0; // digit grouping of a decimal column: 0 none, 1 two decimals, 2 none
};

struct TOpzioniTesto {
    QString Separatore = QStringLiteral(";");
    bool LunghezzaFissa = false;
    bool SaltaIntestazioni = false;
    bool MemoEstesi = false;  // memo and blob cells written whole
    bool RtfInChiaro = false; // rich-text memos written as their plain text
    QString TagACapo;         // replaces each CR LF of a whole memo cell when set
};

// The width in characters that a field shows by default for its type and size.
int LarghezzaBaseCampo(TFieldType tipo, int dimensione);
// The columns of a statement's fields as they are by default: every field, its name as its label,
// its default width; the grouping of each from `raggruppamento` (by field number), when given.
std::vector<TColonnaTesto> ColonneDaCampi(const std::vector<TFieldDef>& campi,
                                          const std::function<int(int)>& raggruppamento = {});

// A rich-text memo as its plain text: every "´" made an apostrophe first.
QString EsportaRTFInChiaro(QString testo);

// The text of one cell, before the separator.
QString TestoCella(const TColonnaTesto& c, const QVariant& valore, const TOpzioniTesto& o);
// The heading line (without its line end); empty headings are left out.
QString RigaIntestazioni(const std::vector<TColonnaTesto>& colonne, const TOpzioniTesto& o);
// The line of one row (without its line end).
QString RigaValori(const std::vector<TColonnaTesto>& colonne, const std::vector<QVariant>& valori,
                   const TOpzioniTesto& o);

// Writes lines to a device in Windows-1252 with CR LF, through a buffer of its own. Throws
// std::runtime_error naming the file when a write fails.
class TScrittoreRighe {
public:
    explicit TScrittoreRighe(QIODevice& dispositivo);
    void Scrivi(const QString& riga);
    void Chiudi(); // writes what is buffered
private:
    QIODevice& dispositivo_;
    QByteArray buffer_;
};

// Where the rows of an export come from: the fields, then each row in turn.
class TSorgenteRighe {
public:
    virtual ~TSorgenteRighe() = default;
    virtual const std::vector<TFieldDef>& Campi() const = 0;
    // The next row's values in field-number order; false at the end.
    virtual bool Prossima(std::vector<QVariant>& valori) = 0;
    // The next row as the source holds it, valid until the next call; null at the end. By
    // default Prossima into `appoggio`; a source that keeps its row spares the copy.
    virtual const std::vector<QVariant>* ProssimaRiga(std::vector<QVariant>& appoggio) {
        return Prossima(appoggio) ? &appoggio : nullptr;
    }
};

// A one-way cursor of the archive on a statement (the result's SQL), on the given database and
// transaction (started when it is not active).
std::unique_ptr<TSorgenteRighe> SorgenteArchivio(TIBDatabase* db, TIBTransaction* tr,
                                                 const QStringList& sql);
// The rows of an open dataset from its first, in field-number order (the dataset moves).
std::unique_ptr<TSorgenteRighe> SorgenteDataSet(TDataSet& ds);

// The rows of the statement: "SELECT COUNT(*) AS TOT FROM (" + statement + ")"; when the server
// refuses that, every row of the statement fetched and counted.
long long ContaRighe(TIBDatabase* db, TIBTransaction* tr, const QStringList& sql);

// Writes the whole file `percorso` from the source: the heading line unless skipped, then one line
// per row. `avanzamento`, when set, is called with the percentage done (rounded) each time it
// changes, out of `totale` rows. Returns the rows written. Throws std::runtime_error when the file
// cannot be created or written.
long long ScriviFileTesto(const QString& percorso, TSorgenteRighe& sorgente,
                          const std::vector<TColonnaTesto>& colonne, const TOpzioniTesto& o,
                          long long totale = 0, const std::function<void(int)>& avanzamento = {});

} // namespace reports
