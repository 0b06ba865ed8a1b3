#pragma once
// The procedural functions of the builder's formulas, computed on the result after it is open:
// SOMMAPROG(CampoDaSommare,CampoOrdinamento1,..CampoOrdinamentoN), the running sum of a field in
// the order of the listed fields, and INTEROQXT(Campo), the integer part of a field (toward
// zero). Each adds one float column to the result's rows. The augmented rows go into a local table
// under the working directory ("QUERY\RISPTMP\SUMPROG\SUMPROG.DB", "QUERY\RISPTMP\INTERO\INTERO.DB"
// or, when another user of the same working directory holds it, an alternative name), and the
// result then reads that table.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TDataSet;
class TIBQuery;
class TLocalQuery;
class TLocalTable;

namespace query {

// "Errore impostazioni campi ordinamento! Verificare e correggere"
extern const QString kErroreOrdinamentoSommaProg;

struct TFunzioneProcedurale {
    enum class Tipo { SommaProg, Intero };
    Tipo Funzione = Tipo::SommaProg;
    QStringList Parametri; // as written between the function's parentheses, trimmed
    QString Colonna;       // the added column's name
};

// The function of a calculation's text (as composition keeps it): its parameters and the name of
// its column, the text after "AS " up to the next ")" with its blanks removed, "XXXXXX" without
// "AS ". None when the text names neither function or has no parameter.
std::optional<TFunzioneProcedurale> LeggiFunzioneProcedurale(const QString& calcolo);

// The name of a result field as a parameter names it: without a table alias ("XX.PESO", "A.PESO"
// give "PESO").
QString CampoParametro(const QString& parametro);

// The running sums of `valori` in order, and the integer parts of a value toward zero; null
// values count as 0 in a sum and stay null as integer parts.
double ParteIntera(double x);

// The outcome of one step: the local table's query that the result becomes, or the message of
// the failure (the result stays as it was).
struct TEsitoProcedurale {
    std::unique_ptr<TLocalQuery> Risposta;
    std::unique_ptr<TLocalTable> Tabella; // kept for removing an alternative name at the end
    QString NomeStandard;
    QString Errore;
    bool OrdineScartato = false; // the SOMMAPROG order failed and was dropped
};

// Computes `funzione` on `sorgente` (open; read to its end) into its local table under
// `directoryLavoro`. `riordina`, when set, reruns the archive result with "ORDER BY" and the
// listed order fields before reading (false: the order failed, the previous statement is open
// again).
TEsitoProcedurale EseguiFunzioneProcedurale(const TFunzioneProcedurale& funzione,
                                            TDataSet& sorgente, const QString& directoryLavoro,
                                            TIBQuery* riordina);

} // namespace query
