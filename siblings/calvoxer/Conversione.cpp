/*
 * Turns a delimited text file into an ".xls" workbook and reports the outcome as an Esito code.
 * The outer Converti checks its arguments, opens the source and hands it to the inner Converti,
 * which cuts each line into fields and passes them to a Biff8Writer, asking LeggiNumero about the
 * columns that LeggiElenco marked. The workbook is built under a scratch name beside the
 * destination and renamed at the end, so a failed conversion leaves an existing destination as it
 * was.
 */
#include "Conversione.h"

#include "Biff8Writer.h"
#include "Codifica.h"
#include "Paths.h"
#include "formats/Formats.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace calvoxer {

// Each position must be closed by ";": "3" alone is refused, while "0;3;" gives {true, false,
// false, true}. On false, `numeriche` may already hold the positions read so far.
bool LeggiElenco(const char* elenco, std::vector<bool>& numeriche) {
    numeriche.clear();
    if (!elenco)
        return true;
    const char* p = elenco;
    while (*p) {
        if (*p < '0' || *p > '9')
            return false;
        unsigned long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + unsigned(*p - '0');
            // Tested after each digit, so a long run of digits is refused before n can overflow.
            if (n >= xls::Biff8Writer::kMaxCols)
                return false;
            ++p;
        }
        if (*p != ';')
            return false;
        ++p;
        if (numeriche.size() <= n)
            numeriche.resize(n + 1, false);
        numeriche[n] = true;
    }
    return true;
}

// `valore` is set only on success. A field of blanks is no number, and the caller then writes it
// as text.
bool LeggiNumero(const char* s, size_t n, double& valore) {
    const QString testo = QString::fromUtf8(s, qsizetype(n)).trimmed();
    if (testo.isEmpty())
        return false;
    QString cifre = testo;
    cifre.remove(formats::Current().ThousandSeparator);
    const auto v = formats::TryStrToFloat(cifre);
    if (!v)
        return false;
    valore = *v;
    return true;
}

namespace {

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f)
            std::fclose(f);
    }
};

std::string Nativo(const char* percorso) {
    return paths::ToNative(formats::FromWin1252(QByteArray(percorso))).toStdString();
}

// An empty field gets no cell but still uses up its column, and an empty line its row: "a;;b"
// fills columns 0 and 2.
void Converti(std::FILE* in, xls::Biff8Writer& w, char separatore,
              const std::vector<bool>& numeriche) {
    std::u16string testo;
    std::string riga;
    uint32_t r = 0;
    int foglio = 0;
    // getline grows and reuses this buffer; the destructor frees it on a throw as well.
    struct Linea {
        char* p = nullptr;
        size_t capacita = 0;
        ~Linea() { std::free(p); }
    } l;
    ssize_t letti;
    bool primaLinea = true;
    const auto nuovoFoglio = [&] {
        std::u16string nome = u"Foglio";
        for (char c : std::to_string(++foglio))
            nome.push_back(char16_t(c));
        w.NuovoFoglio(nome);
        r = 0;
    };
    nuovoFoglio();
    while ((letti = ::getline(&l.p, &l.capacita, in)) >= 0) {
        const char* linea = l.p;
        size_t n = size_t(letti);
        if (n && linea[n - 1] == '\n')
            --n;
        if (n && linea[n - 1] == '\r')
            --n;
        size_t inizio = 0;
        // A byte-order mark at the start of the file is no part of the first field.
        if (primaLinea && n >= 3 && std::memcmp(linea, "\xEF\xBB\xBF", 3) == 0)
            inizio = 3;
        primaLinea = false;
        // Checked before the line is written, so exactly 65536 lines stay on one sheet.
        if (r >= xls::Biff8Writer::kMaxRows)
            nuovoFoglio();
        uint32_t c = 0;
        // What follows the last separator counts as a field even when empty: "a;b;" has three. A
        // line with 256 separators therefore throws.
        for (size_t i = inizio;; ++c) {
            size_t fine = i;
            while (fine < n && linea[fine] != separatore)
                ++fine;
            if (c >= xls::Biff8Writer::kMaxCols)
                throw std::length_error("too many fields");
            const char* campo = linea + i;
            const size_t lung = fine - i;
            double v;
            if (c < numeriche.size() && numeriche[c] && LeggiNumero(campo, lung, v)) {
                w.Numero(r, c, v);
            } else if (lung) {
                testo.clear();
                xls::Utf8ToUtf16(campo, lung, testo);
                w.Testo(r, c, testo.data(), testo.size());
            }
            if (fine >= n)
                break;
            i = fine + 1;
        }
        ++r;
    }
    // getline returns -1 both at the end of the file and on an error; ferror tells them apart.
    if (std::ferror(in))
        throw std::runtime_error("read error");
}

} // namespace

int32_t Converti(const char* sorgente, const char* destinazione, const char* separatore,
                 const char* numeriche) noexcept {
    std::string scratch;
    try {
        formats::SetModuleDefaults();
        if (!sorgente || !*sorgente || !destinazione || !*destinazione || !separatore ||
            !*separatore)
            return kArgomenti;
        if (std::strlen(sorgente) > kMaxPercorso || std::strlen(destinazione) > kMaxPercorso)
            return kPercorsoLungo;
        std::vector<bool> colonne;
        if (!LeggiElenco(numeriche, colonne))
            return kElencoErrato;
        const std::string in = Nativo(sorgente), out = Nativo(destinazione);
        File f;
        f.f = std::fopen(in.c_str(), "rb");
        if (!f.f)
            return kSorgente;
        // rename asks for write permission on the directory, not on the file it replaces, so a
        // read-only destination must be refused here.
        if (xls::FileSolaLettura(out))
            return kDestinazione;
        scratch = out + ".~calvoxer";
        try {
            xls::Biff8Writer w(scratch);
            Converti(f.f, w, *separatore, colonne);
            w.Close();
        } catch (const std::length_error&) {
            std::remove(scratch.c_str());
            return kTroppeColonne;
        } catch (const xls::EXlsError&) {
            // Caught ahead of its base class runtime_error; in the other order a failed write
            // would be reported as kSorgente.
            std::remove(scratch.c_str());
            return kDestinazione;
        } catch (const std::runtime_error&) {
            std::remove(scratch.c_str());
            return kSorgente;
        }
        if (std::rename(scratch.c_str(), out.c_str()) != 0) {
            std::remove(scratch.c_str());
            return kDestinazione;
        }
        return kFatto;
    } catch (...) {
        // The name is still empty when the failure came before it was built.
        if (!scratch.empty())
            std::remove(scratch.c_str());
        return kInterno;
    }
}

} // namespace calvoxer
