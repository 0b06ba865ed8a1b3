#pragma once
// The door from the grid to the query builder. The builder lives in a library of its own that
// builds on the grid, so it installs its opening routine here; until one is installed, asking
// for the builder opens nothing.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class TDataSet;
class TIBDatabase;

struct TApriFormQueryArgomenti {
    TDataSet* Tabella = nullptr; // the table to query, open
    TIBDatabase* Database = nullptr;
    QString DirectoryBase;         // program directory
    std::optional<int32_t> Utente; // absent in the variant without a user number
    QString FileIni;
    uint8_t EseguiSubito = 0; // the grid always passes 0
    QString Ditta;
    QString DirectoryLavoro;
    QString TestoEsportazione; // the grid passes none
};

using TApriFormQueryFunzione = std::function<void(const TApriFormQueryArgomenti&)>;

// Installs the builder's opening routine (an empty function removes it).
void ImpostaApriFormQuery(TApriFormQueryFunzione funzione);
// Opens the query builder on the table; does nothing while no builder is installed.
void ApriFormQuery(const TApriFormQueryArgomenti& argomenti);
