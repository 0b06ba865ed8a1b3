#pragma once
// A writer of ".xls" workbooks: the BIFF8 records of a workbook with one or more sheets, in a
// compound file holding one "Workbook" stream. Cells are written row by row to a scratch file as
// they come, so a large result never sits in memory; Close assembles the file.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace xls {

// A file that cannot be made or written.
class EXlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Biff8Writer {
public:
    static constexpr uint32_t kMaxRows = 65536; // rows of one sheet
    static constexpr uint32_t kMaxCols = 256;   // columns of one sheet
    // The longest text of one cell: what one record holds (longer texts are cut).
    static constexpr size_t kMaxTextUnits = 8000 / 2;

    enum class Formato { Generale, Data, DataOra, Ora };

    // Opens the scratch file; the workbook is written to `path` by Close.
    explicit Biff8Writer(std::string path);
    ~Biff8Writer(); // noexcept: drops the scratch file, writes nothing
    Biff8Writer(const Biff8Writer&) = delete;
    Biff8Writer& operator=(const Biff8Writer&) = delete;

    // Starts a new sheet; the cells that follow go into it. `nome` is UTF-16 (at most 31 units).
    void NuovoFoglio(const std::u16string& nome);
    // Cells of the current sheet; rows below kMaxRows, columns below kMaxCols (others throw).
    void Numero(uint32_t riga, uint32_t colonna, double valore,
                Formato formato = Formato::Generale);
    void Testo(uint32_t riga, uint32_t colonna, const char16_t* testo, size_t unita);
    // Writes the compound file to the path given; the writer is spent afterwards.
    void Close();

    int Fogli() const { return int(fogli_.size()); }

private:
    struct Foglio {
        std::u16string nome;
        uint64_t inizio = 0;     // offset of its BOF in the scratch file
        uint64_t dimensioni = 0; // offset of its DIMENSIONS record, patched when it ends
        uint32_t righe = 0, colonne = 0;
    };
    void Record(uint16_t tipo, const void* dati, size_t n);
    void ChiudiFoglio();
    void Cella(uint32_t riga, uint32_t colonna);
    std::vector<uint8_t> Globali(uint64_t scostamentoFogli) const;

    std::string path_;
    std::FILE* scratch_ = nullptr;
    uint64_t scritti_ = 0; // bytes in the scratch file
    std::vector<Foglio> fogli_;
    std::vector<uint8_t> rec_;
};

// Whether an existing file at `path` must be left alone rather than replaced: one marked read-only
// (no write permission for anyone, whoever runs) or one this process may not write.
bool FileSolaLettura(const std::string& path);

// Writes `stream` as the one "Workbook" stream of a compound file at `path`. `head` is written
// first, then the rest of the stream is copied from `tail` (read from its start), `tailSize` bytes.
void ScriviFileComposto(const std::string& path, const std::vector<uint8_t>& head, std::FILE* tail,
                        uint64_t tailSize);

} // namespace xls
