#pragma once
// The rows a spreadsheet is written from: a statement run on an archive (an attachment of its
// own, WIN1252, the administrator password setting) or on a local table file. Cells come out
// typed, texts as Windows-1252 bytes, dates and times as spreadsheet day numbers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirtax {

// Results of the entry points: 1 done, negative on failure.
enum Esito : int32_t {
    kFatto = 1,
    kArgomenti = -1,  // a text missing, or a file name holding a folder separator
    kDatabase = -2,   // the database cannot be opened
    kIstruzione = -3, // the statement is no SELECT, or fails
    kFile = -4,       // the folder is missing, or the file cannot be written
    kColonne = -5,    // more columns than a sheet of the file can hold
    kInterno = -9,
};

class EMirtax : public std::runtime_error {
public:
    EMirtax(Esito esito, const std::string& messaggio)
        : std::runtime_error(messaggio), esito_(esito) {}
    Esito Codice() const { return esito_; }

private:
    Esito esito_;
};

enum class TipoCella : uint8_t { Vuota, Numero, Data, DataOra, Ora, Testo };

struct Cella {
    TipoCella tipo = TipoCella::Vuota;
    double numero = 0;           // a number, or the day number of a date or time
    const char* testo = nullptr; // Windows-1252, valid until the next row
    size_t lunghezza = 0;
};

class Sorgente {
public:
    virtual ~Sorgente() = default;
    // The column headings (the result's column names), Windows-1252.
    virtual const std::vector<std::string>& Intestazioni() const = 0;
    // The next row into `celle` (one cell per column); false at the end. Throws EMirtax.
    virtual bool Prossima(std::vector<Cella>& celle) = 0;
};

// The day number of a date (days from 30 December 1899), the fraction of a day of a time.
constexpr int64_t kGiornoZeroIsc = 15018; // that day counted as Firebird counts dates
// Day numbers below this (before 1 March 1900) are written as text: spreadsheets count the
// first two months of 1900 differently.
constexpr double kPrimoGiornoSicuro = 61;

// Opens the rows of `sql` (Windows-1252) on `database`: a local table file (recognised by its
// content) or an archive named as the connections name it (a file path, or "host:path").
// Throws EMirtax (kDatabase, kIstruzione).
std::unique_ptr<Sorgente> ApriSorgente(const std::string& database, const std::string& sql);

} // namespace mirtax
