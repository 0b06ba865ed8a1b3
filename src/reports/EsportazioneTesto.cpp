/*
 * Turns the rows of a query or of a dataset into a Windows-1252 text file, with columns that are
 * either padded to a fixed width or trimmed and divided by a separator. ColonneDaCampi derives the
 * column layout from the field definitions, and the same layout then drives both the header line
 * and the rows. ScriviFileTesto pulls rows from a TSorgenteRighe, has ComponiRiga build each line
 * cell by cell, and hands it to TScrittoreRighe, which gathers the encoded bytes and writes them
 * in blocks. TestoCella holds the full formatting rules; AccodaCella is a shorter path that has to
 * give the same text.
 */
#include "EsportazioneTesto.h"

#include "FbApi.h"
#include "Formats.h"
#include "IBLquery.h"
#include "IBX.h"
#include "RtfInChiaro.h"
#include "UtilitaTesto.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace reports {

namespace {

bool Decimale(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftBCD;
}

bool MemoOBlob(TFieldType t) {
    return t == TFieldType::ftMemo || t == TFieldType::ftBlob;
}

// Null and invalid values become an empty text. Byte arrays are decoded as Windows-1252, the
// encoding the file is written in.
QString TestoValore(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return formats::FromWin1252(v.toByteArray());
    return VariantText(v);
}

// Only plain spaces are dropped; tabs and line breaks at the end stay.
QString SenzaSpaziFinali(const QString& s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// Pads but never cuts, so callers shorten the text first where the width is a limit. With width 5,
// "AB  " becomes "AB" plus three spaces when fissa is set, and plain "AB" otherwise.
QString Adatta(QString s, int larghezza, bool fissa) {
    if (fissa) {
        if (s.size() < larghezza)
            s += QString(larghezza - s.size(), QLatin1Char(' '));
        return s;
    }
    return SenzaSpaziFinali(s);
}

} // namespace

QString EsportaRTFInChiaro(QString testo) {
    // The acute accent used as an apostrophe is replaced before the RTF is read, so the conversion
    // sees the plain character.
    testo.replace(QChar(0x00B4), QLatin1Char('\''));
    return TestoDaRtf(testo);
}

int LarghezzaBaseCampo(TFieldType tipo, int dimensione) {
    return query::LarghezzaBaseCampo(tipo, dimensione);
}

std::vector<TColonnaTesto> ColonneDaCampi(const std::vector<TFieldDef>& campi,
                                          const std::function<int(int)>& raggruppamento) {
    std::vector<TColonnaTesto> colonne;
    colonne.reserve(campi.size());
    for (size_t i = 0; i < campi.size(); ++i) {
        const TFieldDef& d = campi[i];
        TColonnaTesto c;
        c.Nome = d.Name;
        c.Tipo = d.DataType;
        // The width is never less than the name's length, so the header is not cut: a base width
        // of 6 with a 9-character name gives 9.
        c.Larghezza = std::max(LarghezzaBaseCampo(d.DataType, d.Size), int(d.Name.size()));
        // The callback receives the field's position in campi; an empty callback leaves the column
        // at 0, which TestoCella treats as no special format.
        c.Raggruppamento = raggruppamento ? raggruppamento(int(i)) : 0;
        colonne.push_back(c);
    }
    return colonne;
}

QString TestoCella(const TColonnaTesto& c, const QVariant& valore, const TOpzioniTesto& o) {
    QString s;
    // Raggruppamento 1 prints two decimals and 2 prints none. A null counts as zero here, while in
    // other columns it gives an empty cell. Adatta later removes trailing spaces only, so spaces
    // put in front for alignment survive even without fixed length.
    if (Decimale(c.Tipo) && (c.Raggruppamento == 1 || c.Raggruppamento == 2)) {
        const double x = valore.isNull() ? 0.0 : valore.toDouble();
        s = query::AllineaADestra(c.Raggruppamento == 1 ? query::FormattaDueDecimali(x)
                                                        : query::FormattaSenzaDecimali(x),
                                  c.Larghezza);
    } else if (MemoOBlob(c.Tipo) && o.MemoEstesi) {
        s = TestoValore(valore);
        if (o.RtfInChiaro)
            s = EsportaRTFInChiaro(s);
        // Semicolons are replaced whatever the separator is, and before TagACapo is inserted, so a
        // semicolon inside the tag itself is kept. Memo text in this branch is not cut to
        // Larghezza.
        s.replace(QLatin1Char(';'), QLatin1Char(','));
        if (!o.TagACapo.isEmpty())
            s.replace(QLatin1String("\r\n"), o.TagACapo);
    } else {
        // The cut comes before the line breaks are replaced, so the width is counted on the stored
        // characters.
        s = query::SostituisciACapo(TestoValore(valore).left(c.Larghezza));
    }
    return Adatta(s, c.Larghezza, o.LunghezzaFissa);
}

QString RigaIntestazioni(const std::vector<TColonnaTesto>& colonne, const TOpzioniTesto& o) {
    QString riga;
    for (size_t i = 0; i < colonne.size(); ++i) {
        const QString t = Adatta(colonne[i].Nome.left(colonne[i].Larghezza), colonne[i].Larghezza,
                                 o.LunghezzaFissa);
        if (t.isEmpty())
            continue;
        riga += t;
        if (i + 1 < colonne.size())
            riga += o.Separatore;
    }
    return riga;
}

namespace {

bool Intero(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger ||
           t == TFieldType::ftAutoInc || t == TFieldType::ftLargeint;
}

// da is the length of the line before the cell was appended. With da 10, a line now 13 long and a
// width of 8, 3 characters were written and 5 spaces follow.
void Riempi(QString& riga, qsizetype da, int larghezza) {
    const qsizetype scritti = riga.size() - da;
    if (scritti < larghezza)
        riga.append(QString(larghezza - scritti, QLatin1Char(' ')));
}

// Appends the cell to the line without the intermediate texts of TestoCella for the two kinds
// that make most of a launch row, integers and short texts; every other cell goes through
// TestoCella, which writes the same text.
void AccodaCella(QString& riga, const TColonnaTesto& c, const QVariant& valore,
                 const TOpzioniTesto& o) {
    // Both the column type and the type held by the variant must match. An invalid variant, such
    // as the one ComponiRiga passes for a missing value, matches neither case and goes to
    // TestoCella.
    const int tipoValore = valore.typeId();
    if (Intero(c.Tipo) && (tipoValore == QMetaType::Int || tipoValore == QMetaType::LongLong ||
                           tipoValore == QMetaType::Short)) {
        // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out
        // of room.
        char cifre[24];
        const auto fine = std::to_chars(cifre, cifre + sizeof cifre, valore.toLongLong()).ptr;
        const qsizetype da = riga.size();
        // Digits beyond the width are cut from the right, as TestoCella does: 12345 in width 3 is
        // written as 123.
        riga.append(QLatin1String(cifre, std::min<qsizetype>(fine - cifre, c.Larghezza)));
        if (o.LunghezzaFissa)
            Riempi(riga, da, c.Larghezza);
        return;
    }
    if (c.Tipo == TFieldType::ftString && tipoValore == QMetaType::QString) {
        // Reads the string in place instead of copying it. The cast relies on the QString type
        // check just above, and the view is valid only while valore is unchanged.
        QStringView testo = QStringView(*static_cast<const QString*>(valore.constData()));
        testo = testo.left(c.Larghezza);
        // Text with a line break needs the replacement done in TestoCella. The test follows the
        // cut, so a break beyond the width does not matter.
        if (!testo.contains(QLatin1Char('\r')) && !testo.contains(QLatin1Char('\n'))) {
            const qsizetype da = riga.size();
            if (o.LunghezzaFissa) {
                riga.append(testo);
                Riempi(riga, da, c.Larghezza);
            } else {
                qsizetype n = testo.size();
                while (n > 0 && testo[n - 1] == QLatin1Char(' '))
                    --n;
                riga.append(testo.left(n));
            }
            return;
        }
    }
    riga += TestoCella(c, valore, o);
}

// The line of one row into `riga`, which is emptied first and keeps its room.
void ComponiRiga(QString& riga, const std::vector<TColonnaTesto>& colonne,
                 const std::vector<QVariant>& valori, const TOpzioniTesto& o) {
    riga.clear();
    const QVariant nullo;
    for (size_t i = 0; i < colonne.size(); ++i) {
        // A row shorter than the column list is completed with nulls.
        AccodaCella(riga, colonne[i], i < valori.size() ? valori[i] : nullo, o);
        // The separator is added even after an empty cell, so later values keep their column
        // position.
        if (i + 1 < colonne.size())
            riga += o.Separatore;
    }
}

} // namespace

QString RigaValori(const std::vector<TColonnaTesto>& colonne, const std::vector<QVariant>& valori,
                   const TOpzioniTesto& o) {
    QString riga;
    ComponiRiga(riga, colonne, valori, o);
    return riga;
}

TScrittoreRighe::TScrittoreRighe(QIODevice& dispositivo) : dispositivo_(dispositivo) {
    buffer_.reserve(1 << 17);
}

// Bytes reach the device only once 65536 have gathered, so Chiudi must follow the last row or the
// remainder stays in the buffer. A short write counts as a failure, just like an error.
void TScrittoreRighe::Scrivi(const QString& riga) {
    buffer_ += formats::ToWin1252(riga);
    buffer_ += "\r\n";
    if (buffer_.size() >= (1 << 16)) {
        if (dispositivo_.write(buffer_) != buffer_.size())
            throw std::runtime_error(QStringLiteral("Scrittura non riuscita: %1")
                                         .arg(dispositivo_.errorString())
                                         .toStdString());
        buffer_.clear();
    }
}

void TScrittoreRighe::Chiudi() {
    if (!buffer_.isEmpty() && dispositivo_.write(buffer_) != buffer_.size())
        throw std::runtime_error(QStringLiteral("Scrittura non riuscita: %1")
                                     .arg(dispositivo_.errorString())
                                     .toStdString());
    buffer_.clear();
}

namespace {

// The query runs in the constructor and already stands on its first row. Both reading methods
// therefore skip Next on the first call, and they share primo_ so that calls to either advance the
// same cursor.
class TSorgenteArchivio : public TSorgenteRighe {
public:
    TSorgenteArchivio(TIBDatabase* db, TIBTransaction* tr, const QStringList& sql) {
        q_.Database = db;
        q_.Transaction = tr;
        // With parameter checking off, a colon in the statement is not taken as the start of a
        // parameter.
        q_.ParamCheck = false;
        q_.SQL = sql;
        q_.ExecQuery();
    }
    const std::vector<TFieldDef>& Campi() const override { return q_.FieldDefs(); }
    bool Prossima(std::vector<QVariant>& valori) override {
        if (!primo_)
            q_.Next();
        primo_ = false;
        if (q_.Eof())
            return false;
        valori = q_.Row();
        return true;
    }
    // Hands out the query's own row without copying it and leaves the caller's vector untouched.
    // The pointer is to be used before the next step, which moves the query on.
    const std::vector<QVariant>* ProssimaRiga(std::vector<QVariant>&) override {
        if (!primo_)
            q_.Next();
        primo_ = false;
        return q_.Eof() ? nullptr : &q_.Row();
    }

private:
    TIBSQL q_;
    bool primo_ = true;
};

// Works directly on the caller's dataset: construction moves it to the first record and reading
// leaves it at the end.
class TSorgenteDataSet : public TSorgenteRighe {
public:
    explicit TSorgenteDataSet(TDataSet& ds) : ds_(ds) { ds_.First(); }
    const std::vector<TFieldDef>& Campi() const override { return ds_.FieldDefs(); }
    bool Prossima(std::vector<QVariant>& valori) override {
        if (!primo_)
            ds_.Next();
        primo_ = false;
        if (ds_.Eof())
            return false;
        valori.resize(ds_.FieldDefs().size());
        // Values are placed by FieldNo, used as a zero-based index, so they line up with FieldDefs
        // even if Fields is in another order.
        for (TField* f : ds_.Fields())
            valori[size_t(f->FieldNo())] = f->Value();
        return true;
    }

private:
    TDataSet& ds_;
    bool primo_ = true;
};

} // namespace

std::unique_ptr<TSorgenteRighe> SorgenteArchivio(TIBDatabase* db, TIBTransaction* tr,
                                                 const QStringList& sql) {
    return std::make_unique<TSorgenteArchivio>(db, tr, sql);
}

std::unique_ptr<TSorgenteRighe> SorgenteDataSet(TDataSet& ds) {
    return std::make_unique<TSorgenteDataSet>(ds);
}

long long ContaRighe(TIBDatabase* db, TIBTransaction* tr, const QStringList& sql) {
    try {
        TIBSQL conta;
        conta.Database = db;
        conta.Transaction = tr;
        conta.ParamCheck = false;
        // The line break before the closing parenthesis keeps it out of a "--" comment that may
        // end the statement.
        conta.SQL = QStringList{QStringLiteral("SELECT COUNT(*) AS TOT FROM (") + sql.join('\n') +
                                QStringLiteral("\n)")};
        conta.ExecQuery();
        return conta.Eof() ? 0 : conta.Value(0).toLongLong();
    } catch (const EIBError&) {
        // The statement cannot stand inside the count: its rows are read and counted.
        TIBSQL tutte;
        tutte.Database = db;
        tutte.Transaction = tr;
        tutte.ParamCheck = false;
        tutte.SQL = sql;
        tutte.ExecQuery();
        long long n = 0;
        // ExecQuery already stands on the first row, so Eof is tested before any Next and an empty
        // result counts 0. An error raised by this second query reaches the caller.
        for (; !tutte.Eof(); tutte.Next())
            ++n;
        return n;
    }
}

// Returns the number of data rows, without the header. Failures to open or write are raised as
// std::runtime_error.
long long ScriviFileTesto(const QString& percorso, TSorgenteRighe& sorgente,
                          const std::vector<TColonnaTesto>& colonne, const TOpzioniTesto& o,
                          long long totale, const std::function<void(int)>& avanzamento) {
    QFile file(percorso);
    // A file marked read-only (no write bit for anyone) is kept as it is, whoever runs the
    // export: opening it for writing would succeed for the administrator and empty it. The
    // "user" bit is left out as it says what this process may do, not how the file is marked.
    constexpr QFileDevice::Permissions scrivibile =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (file.exists() && !(file.permissions() & scrivibile))
        throw std::runtime_error(
            QStringLiteral("Il file %1 è di sola lettura").arg(percorso).toStdString());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Impossibile creare il file %1: %2")
                                     .arg(percorso, file.errorString())
                                     .toStdString());
    TScrittoreRighe righe(file);
    // Dates and times are only written as text: they are read with their date and time fields
    // as stored, without a local-clock lookup for every value.
    const fbapi::WallClockScope orologioArchivio;
    // Both scopes last until the function returns, so they cover the reading of the rows as well
    // as their formatting.
    const formats::WallClockUtcScope orologioLocale;
    if (!o.SaltaIntestazioni)
        righe.Scrivi(RigaIntestazioni(colonne, o));
    std::vector<QVariant> valori;
    QString riga;
    long long n = 0;
    // Starts at -1 so that 0 percent is reported too. With totale 1000, rows 1 to 4 round to 0 and
    // give one call, and row 6 is already at 1.
    int ultima = -1;
    while (const std::vector<QVariant>* corrente = sorgente.ProssimaRiga(valori)) {
        ++n;
        // A totale of zero or less turns progress off and keeps the division below valid.
        if (avanzamento && totale > 0) {
            const int p = int(std::lround(double(n) / double(totale) * 100.0));
            if (p != ultima) {
                ultima = p;
                avanzamento(p);
            }
        }
        ComponiRiga(riga, colonne, *corrente, o);
        righe.Scrivi(riga);
    }
    righe.Chiudi();
    file.close();
    // QFile has a buffer of its own, so a write error such as a full disk may appear only when
    // close flushes it; hence the check after closing.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("Scrittura non riuscita: %1").arg(file.errorString()).toStdString());
    return n;
}

} // namespace reports
