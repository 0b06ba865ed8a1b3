/*
 * Turns the rows of a Sorgente into a spreadsheet file, and the failures on the way into result
 * codes. Esporta checks its texts, opens the source, hands it to one of the two writers and moves
 * the finished file to its final name. Both writers pull one row at a time, begin another sheet
 * when the current one is full and write each cell by its type. They report failures as EMirtax,
 * which Esporta turns into the number it returns.
 */
#include "EsportaFoglio.h"

#include "Biff8Writer.h"
#include "Codifica.h"
#include "Paths.h"
#include "formats/Formats.h"

#include <xlsxwriter.h>

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>

namespace mirtax {

namespace {

std::u16string NomeFoglio(int n) {
    std::u16string s = u"Foglio";
    for (char c : std::to_string(n))
        s.push_back(char16_t(c));
    return s;
}

// Plain numbers take the default branch; ScriviXls handles empty and text cells before it gets
// here.
xls::Biff8Writer::Formato FormatoXls(TipoCella t) {
    switch (t) {
    case TipoCella::Data:
        return xls::Biff8Writer::Formato::Data;
    case TipoCella::DataOra:
        return xls::Biff8Writer::Formato::DataOra;
    case TipoCella::Ora:
        return xls::Biff8Writer::Formato::Ora;
    default:
        return xls::Biff8Writer::Formato::Generale;
    }
}

} // namespace

void ScriviXls(Sorgente& sorgente, const std::string& path) {
    const auto& intestazioni = sorgente.Intestazioni();
    // Checked before the writer is constructed, so a result that is too wide fails without
    // starting a file.
    if (intestazioni.size() > xls::Biff8Writer::kMaxCols)
        throw EMirtax(kColonne, "more than 256 columns");
    try {
        xls::Biff8Writer w(path);
        std::u16string testo;
        int foglio = 0;
        uint32_t riga = xls::Biff8Writer::kMaxRows;
        std::vector<Cella> celle;
        // Row 0 of each sheet holds the headings, so the row counter restarts at 1 and a sheet
        // takes one data row less than its limit.
        const auto nuovoFoglio = [&] {
            w.NuovoFoglio(NomeFoglio(++foglio));
            for (size_t c = 0; c < intestazioni.size(); ++c) {
                testo.clear();
                xls::Win1252ToUtf16(intestazioni[c].data(), intestazioni[c].size(), testo);
                w.Testo(0, uint32_t(c), testo.data(), testo.size());
            }
            riga = 1;
        };
        // The first sheet is made before any row is asked for, so an empty result still gives a
        // file with its headings.
        nuovoFoglio();
        while (sorgente.Prossima(celle)) {
            // Tested only once a further row has arrived: a result that exactly fills a sheet is
            // not followed by a sheet of headings alone.
            if (riga >= xls::Biff8Writer::kMaxRows)
                nuovoFoglio();
            for (size_t c = 0; c < celle.size(); ++c) {
                const Cella& x = celle[c];
                switch (x.tipo) {
                case TipoCella::Vuota:
                    break;
                case TipoCella::Testo:
                    testo.clear();
                    xls::Win1252ToUtf16(x.testo, x.lunghezza, testo);
                    w.Testo(riga, uint32_t(c), testo.data(), testo.size());
                    break;
                default:
                    w.Numero(riga, uint32_t(c), x.numero, FormatoXls(x.tipo));
                    break;
                }
            }
            ++riga;
        }
        // Closed inside the try block, so that an EXlsError raised while finishing the file also
        // becomes kFile.
        w.Close();
    } catch (const xls::EXlsError& e) {
        throw EMirtax(kFile, e.what());
    }
}

void ScriviXlsx(Sorgente& sorgente, const std::string& path) {
    constexpr uint32_t kMaxRighe = 1048576;
    constexpr size_t kMaxTesto = 32767; // characters of one cell
    lxw_workbook_options opzioni = {};
    // In this mode libxlsxwriter flushes a row once a later one begins, so cells have to be
    // written in increasing row order, as the loops below do.
    opzioni.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &opzioni);
    if (!wb)
        throw EMirtax(kFile, "cannot create " + path);
    // The formats belong to the workbook and are freed with it by workbook_close.
    lxw_format* data = workbook_add_format(wb);
    format_set_num_format(data, "dd/mm/yyyy");
    lxw_format* dataOra = workbook_add_format(wb);
    format_set_num_format(dataOra, "dd/mm/yyyy hh:mm:ss");
    lxw_format* ora = workbook_add_format(wb);
    format_set_num_format(ora, "hh:mm:ss");

    const auto& intestazioni = sorgente.Intestazioni();
    lxw_worksheet* ws = nullptr;
    int foglio = 0;
    uint32_t riga = kMaxRighe;
    std::string testo;
    // Keeps the first error of a text cell; it is raised only after the workbook is closed, so the
    // loop needs no exit of its own.
    lxw_error errore = LXW_NO_ERROR;
    const auto scriviTesto = [&](uint32_t r, size_t c, const char* s, size_t n) {
        testo.clear();
        // The limit can be applied to the bytes because in Windows-1252 one byte is one character.
        // Cutting after the conversion could split a UTF-8 sequence.
        xls::Win1252ToUtf8(s, std::min(n, kMaxTesto), testo);
        const lxw_error e = worksheet_write_string(ws, r, lxw_col_t(c), testo.c_str(), nullptr);
        if (e != LXW_NO_ERROR && errore == LXW_NO_ERROR)
            errore = e;
    };
    const auto nuovoFoglio = [&] {
        const std::string nome = "Foglio" + std::to_string(++foglio);
        ws = workbook_add_worksheet(wb, nome.c_str());
        for (size_t c = 0; c < intestazioni.size(); ++c)
            scriviTesto(0, c, intestazioni[c].data(), intestazioni[c].size());
        riga = 1;
    };
    std::vector<Cella> celle;
    try {
        nuovoFoglio();
        while (sorgente.Prossima(celle)) {
            if (riga >= kMaxRighe)
                nuovoFoglio();
            for (size_t c = 0; c < celle.size(); ++c) {
                const Cella& x = celle[c];
                lxw_format* f = nullptr;
                switch (x.tipo) {
                case TipoCella::Vuota:
                    // Here `continue` goes on to the next column and skips the number write below
                    // the switch; the date and time cases use `break` to reach it.
                    continue;
                case TipoCella::Testo:
                    scriviTesto(riga, c, x.testo, x.lunghezza);
                    continue;
                case TipoCella::Data:
                    f = data;
                    break;
                case TipoCella::DataOra:
                    f = dataOra;
                    break;
                case TipoCella::Ora:
                    f = ora;
                    break;
                // A plain number leaves the format null, which gives the cell the default look.
                case TipoCella::Numero:
                    break;
                }
                worksheet_write_number(ws, riga, lxw_col_t(c), x.numero, f);
            }
            ++riga;
        }
    } catch (...) {
        // workbook_close is also what frees the workbook, so it runs on failure too. It may leave
        // an incomplete file at `path`, which Esporta removes.
        workbook_close(wb);
        throw;
    }
    // The file is put together during the close, so this can fail even when every cell was
    // accepted. An earlier cell error is reported first.
    const lxw_error chiusura = workbook_close(wb);
    if (errore != LXW_NO_ERROR)
        throw EMirtax(kFile, lxw_strerror(errore));
    if (chiusura != LXW_NO_ERROR)
        throw EMirtax(kFile, lxw_strerror(chiusura));
}

int32_t Esporta(TipoFile tipo, const char* sql, const char* database, const char* cartella,
                const char* file, const char* /*modello*/) noexcept {
    // Declared outside the try block for the handlers' sake. It stays empty until the target is
    // known, so a failure before that removes nothing.
    std::string scratch;
    try {
        formats::SetModuleDefaults();
        if (!sql || !*sql || !database || !*database || !file || !*file)
            return kArgomenti;
        const QString nome = formats::FromWin1252(QByteArray(file));
        if (nome.contains(QLatin1Char('/')) || nome.contains(QLatin1Char('\\')))
            return kArgomenti;
        // A null or empty folder skips the folder check and leaves the path to Join with an empty
        // folder.
        const QString dir = cartella ? formats::FromWin1252(QByteArray(cartella)) : QString();
        if (!dir.isEmpty() && !QFileInfo(paths::ToNative(dir)).isDir())
            return kFile;
        const std::string target = paths::Join(dir, nome).toStdString();
        // An existing file that cannot be written is refused rather than replaced.
        if (xls::FileSolaLettura(target))
            return kFile;
        // Being in the same folder keeps both names on one file system, which rename needs in
        // order to replace the target in one step.
        scratch = target + ".~mirtax";
        auto sorgente = ApriSorgente(database, sql);
        if (tipo == TipoFile::Xls)
            ScriviXls(*sorgente, scratch);
        else
            ScriviXlsx(*sorgente, scratch);
        // The source is closed here, before the rename, so its statement and connection are
        // finished when the file appears under its name.
        sorgente.reset();
        if (std::rename(scratch.c_str(), target.c_str()) != 0) {
            std::remove(scratch.c_str());
            return kFile;
        }
        return kFatto;
    } catch (const EMirtax& e) {
        if (!scratch.empty())
            std::remove(scratch.c_str());
        // An EMirtax carries its own code; anything else ends as kInterno below, since no
        // exception may leave a noexcept function.
        return e.Codice();
    } catch (...) {
        if (!scratch.empty())
            std::remove(scratch.c_str());
        return kInterno;
    }
}

} // namespace mirtax
