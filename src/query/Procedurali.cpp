#include "Procedurali.h"

#include "DataSet.h"
#include "Formats.h"
#include "IBX.h"
#include "LocalTables.h"
#include "Paths.h"

#include <QSet>

#include <cmath>
#include <vector>

namespace query {

const QString kErroreOrdinamentoSommaProg =
    QStringLiteral("Errore impostazioni campi ordinamento! Verificare e correggere");

namespace {

// The text between the parentheses that follow the function's name, up to the one that closes
// them; empty when there is none.
QString Argomenti(const QString& testo, qsizetype dopoNome) {
    const qsizetype aperta = testo.indexOf(QLatin1Char('('), dopoNome);
    if (aperta < 0)
        return QString();
    int livello = 0;
    for (qsizetype i = aperta; i < testo.size(); ++i) {
        if (testo[i] == QLatin1Char('('))
            ++livello;
        else if (testo[i] == QLatin1Char(')') && --livello == 0)
            return testo.mid(aperta + 1, i - aperta - 1);
    }
    return testo.mid(aperta + 1);
}

// Field names of the local table: the result's own, made unique (a joined table's field of the
// same name as one of the main table's gets "_1", "_2", ...), as a table cannot hold two columns
// of one name.
QString NomeUnico(const QString& nome, QSet<QString>& usati) {
    QString n = nome;
    for (int i = 1; usati.contains(n.toUpper()); ++i)
        n = nome + QLatin1Char('_') + QString::number(i);
    usati.insert(n.toUpper());
    return n;
}

TFieldType TipoLocale(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftString:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
    case TFieldType::ftBoolean:
        return t;
    case TFieldType::ftAutoInc:
        return TFieldType::ftInteger;
    default:
        return TFieldType::ftString;
    }
}

} // namespace

std::optional<TFunzioneProcedurale> LeggiFunzioneProcedurale(const QString& calcolo) {
    const QString u = calcolo.toUpper();
    TFunzioneProcedurale f;
    qsizetype dove = u.indexOf(QLatin1String("SOMMAPROG"));
    qsizetype lunghezza = 9;
    if (dove < 0) {
        dove = u.indexOf(QLatin1String("INTEROQXT"));
        f.Funzione = TFunzioneProcedurale::Tipo::Intero;
    }
    if (dove < 0)
        return std::nullopt;
    const QString argomenti = Argomenti(calcolo, dove + lunghezza);
    for (const QString& p : argomenti.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            f.Parametri << p.trimmed();
    if (f.Parametri.isEmpty())
        return std::nullopt;
    const qsizetype as = u.indexOf(QLatin1String("AS "), dove + lunghezza);
    if (as < 0) {
        f.Colonna = QStringLiteral("XXXXXX");
    } else {
        qsizetype fine = calcolo.indexOf(QLatin1Char(')'), as + 3);
        QString nome = calcolo.mid(as + 3, fine < 0 ? -1 : fine - as - 3);
        nome.remove(QLatin1Char(' '));
        f.Colonna = nome.isEmpty() ? QStringLiteral("XXXXXX") : nome;
    }
    return f;
}

QString CampoParametro(const QString& parametro) {
    const qsizetype punto = parametro.lastIndexOf(QLatin1Char('.'));
    return (punto >= 0 ? parametro.mid(punto + 1) : parametro).trimmed();
}

double ParteIntera(double x) {
    return std::trunc(x);
}

TEsitoProcedurale EseguiFunzioneProcedurale(const TFunzioneProcedurale& funzione,
                                            TDataSet& sorgente, const QString& directoryLavoro,
                                            TIBQuery* riordina) {
    TEsitoProcedurale esito;
    const bool somma = funzione.Funzione == TFunzioneProcedurale::Tipo::SommaProg;
    try {
        // The rows in the order of the listed fields: the statement rerun with its ORDER BY.
        if (somma && riordina && funzione.Parametri.size() > 1) {
            const QStringList prima = riordina->SQL;
            riordina->Close();
            riordina->SQL << QStringLiteral("ORDER BY ") + funzione.Parametri.mid(1).join(", ");
            try {
                riordina->Open();
            } catch (const std::exception&) {
                esito.OrdineScartato = true;
                riordina->SQL = prima;
                riordina->Open();
            }
        }
        TField* campo = sorgente.FindField(CampoParametro(funzione.Parametri.first()));
        if (!campo) {
            esito.Errore =
                QStringLiteral("Il campo %1 della funzione %2 non è tra i campi della risposta: "
                               "selezionarlo nella query.")
                    .arg(funzione.Parametri.first(),
                         somma ? QStringLiteral("SOMMAPROG") : QStringLiteral("INTEROQXT"));
            return esito;
        }
        const int numeroCampo = campo->FieldNo();
        sorgente.FetchAll();

        const QString cartella =
            paths::Join(directoryLavoro, somma ? QStringLiteral("QUERY\\RISPTMP\\SUMPROG")
                                               : QStringLiteral("QUERY\\RISPTMP\\INTERO"));
        esito.NomeStandard = somma ? QStringLiteral("SUMPROG.DB") : QStringLiteral("INTERO.DB");
        if (!CreaCartella(cartella)) {
            esito.Errore =
                QStringLiteral("Impossibile creare la cartella %1").arg(paths::ToNative(cartella));
            return esito;
        }
        auto tabella = std::make_unique<TLocalTable>();
        tabella->DatabaseName = cartella;
        tabella->TableName = esito.NomeStandard;
        // Another user of the working directory holding the table makes this one take the next
        // alternative name, so nobody's open result is replaced.
        VerificaTabella(*tabella, false); // the file is made anew below: no need to empty it
        tabella->Close();
        tabella->FieldDefs().Clear();
        QSet<QString> usati;
        const std::vector<TFieldDef>& definizioni = sorgente.FieldDefs();
        for (const TFieldDef& d : definizioni) {
            TFieldDef l = d;
            l.Name = NomeUnico(d.Name, usati);
            l.DataType = TipoLocale(d.DataType);
            l.Size = l.DataType == TFieldType::ftBCD ? d.Scale : d.Size;
            l.Required = false;
            l.Origin.clear();
            tabella->FieldDefs().Add(l);
        }
        tabella->FieldDefs().Add(NomeUnico(funzione.Colonna, usati), TFieldType::ftFloat);
        tabella->CreateTable();
        tabella->Open();

        // The rows go straight to the file: the table is closed once they are written, and the
        // result reads them through its own query.
        double progressiva = 0;
        const int n = sorgente.RecordCount();
        const size_t colonne = definizioni.size();
        // The stored date-times are copied on as they are: no local-clock lookup per value.
        const formats::WallClockUtcScope senzaFuso;
        for (int r = 0; r < n; ++r) {
            std::vector<QVariant> riga = sorgente.RowValues(r);
            riga.resize(colonne + 1);
            const QVariant& v = riga[size_t(numeroCampo)];
            if (somma) {
                progressiva += v.isNull() ? 0.0 : v.toDouble();
                riga[colonne] = progressiva;
            } else {
                riga[colonne] = v.isNull() ? QVariant() : QVariant(ParteIntera(v.toDouble()));
            }
            tabella->AppendToFile(riga);
        }
        tabella->Close();

        auto risposta = std::make_unique<TLocalQuery>();
        risposta->DatabaseName = cartella;
        risposta->SQL = {QStringLiteral("SELECT * FROM ") + tabella->TableName};
        risposta->TieniBloccata = true;
        risposta->Open();
        esito.Risposta = std::move(risposta);
        esito.Tabella = std::move(tabella);
    } catch (const std::exception& e) {
        esito.Errore = ErrorText(e);
        esito.Risposta.reset();
    }
    return esito;
}

} // namespace query
