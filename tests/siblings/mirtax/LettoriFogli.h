#pragma once
// Spreadsheet files read back by readers independent of the writers: ".xls" through libfreexl,
// ".xlsx" as the zip of XML parts it is (libzip, libxml2). Every cell comes back with its kind.

#include <QString>

#include <vector>

namespace fogli {

struct Valore {
    enum Tipo { Vuoto, Numero, Testo, Data, DataOra, Ora } tipo = Vuoto;
    double numero = 0;
    // The text; for dates and times "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss", "hh:mm:ss".
    QString testo;
};
using Foglio = std::vector<std::vector<Valore>>; // rows of cells, up to the last used column

struct Cartella {
    std::vector<QString> nomi;
    std::vector<Foglio> fogli;
};

// Throw std::runtime_error when the file cannot be read.
Cartella LeggiXls(const QString& path);
Cartella LeggiXlsx(const QString& path);

} // namespace fogli
