#pragma once
// TIBFQuerForm: the builder's support form. It holds the routines that compose and open the
// result (one call over the whole model, or block by block for side-by-side queries), the type of
// a field of the model, the grouping code of every result column, and the memo through which the
// statement is copied to the clipboard (the only time the form is shown).

#include "ComposizioneSql.h"
#include "ModelloQuery.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class TDataSet;
class TIBDatabase;
class TIBQuery;
class TLocalQuery;
class TLocalTable;
class TIBTransaction;
class TRxMemoryData;
enum class TFieldType;

// "Si prega di verificare la sintassi delle condizioni o dei collegamenti"
extern const QString kVerificaSintassi;

class TIBFQuerForm : public QDialog {
    Q_OBJECT
public:
    // Result columns that keep a grouping code; a column beyond them has none.
    static constexpr int kColonneRaggruppa = 256;

    TIBFQuerForm(TIBDatabase* database, TIBTransaction* transazione, QWidget* parent = nullptr);
    ~TIBFQuerForm() override;

    // Set by the copy of the statement: composition writes the text and opens nothing.
    bool CopiaSQL = false;
    // The result's statement ends with order lines added by the order dialog; a new run
    // composes the statement without them and clears it.
    bool Ordinata = false;

    // The grouping code of a result column (0-based field number): its digits carry the order
    // position, the totals and the digit grouping (0 none, 1 two decimals, 2 no decimals).
    // Out of range reads 0 and writes nothing.
    int16_t CodiceRaggruppa(int campo) const;
    void SetCodiceRaggruppa(int campo, int16_t codice);
    std::array<int16_t, kColonneRaggruppa> CodiciRaggruppa{};
    // The grouping type of a column: the last digit of its code (0, 1 or 2).
    int TipoRaggruppamentoCifre(int campo) const;
    void SetTipoRaggruppamentoCifre(int campo, int tipo);

    // The rows of the model as plain values, and back (used by the builder's own operations).
    static query::TModello LeggiModello(TRxMemoryData& modello);

    // The type of a field as the model names it ("NOME" of the main table, "A.NOME" of the
    // table of the nearest header above it); none when not found. Reads no rows.
    std::optional<TFieldType> DeterminaTipoCampo(const query::TModello& modello,
                                                 const QString& nome,
                                                 const QString& tabellaPrincipale);

    // Composes the statement of rows primo..ultimo (0-based) into the result's SQL and, unless
    // CopiaSQL is set, opens it; false when opening failed (the error stays in UltimoErrore).
    bool Interroga(const query::TModello& modello, int primo, int ultimo, TIBQuery& risposta,
                   const QString& tabellaPrincipale);
    // The run of the whole model (block by block when `affiancata`): false, after the message
    // kVerificaSintassi, when composing or opening failed. The model's current row is kept.
    bool EseguiInterrogazione(TRxMemoryData& modello, TIBQuery& risposta,
                              const QString& tabellaPrincipale, bool affiancata);

    // What the last composition asked of the steps after it (the procedural functions).
    query::TComposizione UltimaComposizione;
    QString UltimoErrore;

    // The working directory, under which the procedural functions keep their local tables.
    QString DirectoryLavoro;
    // The result augmented by the procedural functions: a query on its local table, which every
    // consumer of the result reads in place of the archive's; null while the result has none.
    TLocalQuery* RispostaLocale() const { return rispostaLocale_.get(); }
    // The result to read: the local one when there is one, else `archivio`.
    TDataSet* Risposta(TIBQuery& archivio) const;
    // Ends the augmented result (its table removed when it had an alternative name).
    void ChiudiRispostaLocale() noexcept;
    // Runs the procedural functions that the last composition asked for on the open result; a
    // failure is shown and leaves the archive's result.
    void EseguiProcedurali(TIBQuery& risposta);

    // The copy: the statement's lines with every single quote doubled, into the memo.
    static QString RaddoppiaApici(const QStringList& righe);
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* ButtonOk = nullptr;

private:
    std::unique_ptr<TLocalQuery> rispostaLocale_;
    std::unique_ptr<TLocalTable> tabellaLocale_;
    QString nomeStandardLocale_;
    TIBDatabase* database_;
    TIBTransaction* transazione_;
};
