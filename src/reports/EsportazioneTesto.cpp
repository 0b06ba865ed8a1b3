#include "EsportazioneTesto.h"

#include "Formats.h"
#include "IBX.h"
#include "RtfInChiaro.h"
#include "UtilitaTesto.h"

#include <QFile>
#include <QIODevice>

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

QString TestoValore(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return formats::FromWin1252(v.toByteArray());
    return VariantText(v);
}

QString SenzaSpaziFinali(const QString& s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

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
    testo.replace(QChar(0x00B4), QLatin1Char('\''));
    return TestoDaRtf(testo);
}

int LarghezzaBaseCampo(TFieldType tipo, int dimensione) {
    switch (tipo) {
    case TFieldType::ftString:
        return std::max(1, dimensione);
    case TFieldType::ftSmallint:
        return 6;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return 11;
    case TFieldType::ftLargeint:
        return 15;
    case TFieldType::ftFloat:
        return 10;
    case TFieldType::ftBCD:
        return 18;
    case TFieldType::ftDate:
        return 10;
    case TFieldType::ftTime:
        return 8;
    case TFieldType::ftDateTime:
        return 18;
    case TFieldType::ftBoolean:
        return 5;
    default:
        return 10;
    }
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
        c.Larghezza = std::max(LarghezzaBaseCampo(d.DataType, d.Size), int(d.Name.size()));
        c.Raggruppamento = raggruppamento ? raggruppamento(int(i)) : 0;
        colonne.push_back(c);
    }
    return colonne;
}

QString TestoCella(const TColonnaTesto& c, const QVariant& valore, const TOpzioniTesto& o) {
    QString s;
    if (Decimale(c.Tipo) && (c.Raggruppamento == 1 || c.Raggruppamento == 2)) {
        const double x = valore.isNull() ? 0.0 : valore.toDouble();
        s = query::AllineaADestra(c.Raggruppamento == 1 ? query::FormattaDueDecimali(x)
                                                        : query::FormattaSenzaDecimali(x),
                                  c.Larghezza);
    } else if (MemoOBlob(c.Tipo) && o.MemoEstesi) {
        s = TestoValore(valore);
        if (o.RtfInChiaro)
            s = EsportaRTFInChiaro(s);
        s.replace(QLatin1Char(';'), QLatin1Char(','));
        if (!o.TagACapo.isEmpty())
            s.replace(QLatin1String("\r\n"), o.TagACapo);
    } else {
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

QString RigaValori(const std::vector<TColonnaTesto>& colonne, const std::vector<QVariant>& valori,
                   const TOpzioniTesto& o) {
    QString riga;
    for (size_t i = 0; i < colonne.size(); ++i) {
        riga += TestoCella(colonne[i], i < valori.size() ? valori[i] : QVariant(), o);
        if (i + 1 < colonne.size())
            riga += o.Separatore;
    }
    return riga;
}

TScrittoreRighe::TScrittoreRighe(QIODevice& dispositivo) : dispositivo_(dispositivo) {
    buffer_.reserve(1 << 17);
}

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

class TSorgenteArchivio : public TSorgenteRighe {
public:
    TSorgenteArchivio(TIBDatabase* db, TIBTransaction* tr, const QStringList& sql) {
        q_.Database = db;
        q_.Transaction = tr;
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

private:
    TIBSQL q_;
    bool primo_ = true;
};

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
        for (; !tutte.Eof(); tutte.Next())
            ++n;
        return n;
    }
}

long long ScriviFileTesto(const QString& percorso, TSorgenteRighe& sorgente,
                          const std::vector<TColonnaTesto>& colonne, const TOpzioniTesto& o,
                          long long totale, const std::function<void(int)>& avanzamento) {
    QFile file(percorso);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Impossibile creare il file %1: %2")
                                     .arg(percorso, file.errorString())
                                     .toStdString());
    TScrittoreRighe righe(file);
    if (!o.SaltaIntestazioni)
        righe.Scrivi(RigaIntestazioni(colonne, o));
    std::vector<QVariant> valori;
    long long n = 0;
    int ultima = -1;
    while (sorgente.Prossima(valori)) {
        ++n;
        if (avanzamento && totale > 0) {
            const int p = int(std::lround(double(n) / double(totale) * 100.0));
            if (p != ultima) {
                ultima = p;
                avanzamento(p);
            }
        }
        righe.Scrivi(RigaValori(colonne, valori, o));
    }
    righe.Chiudi();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("Scrittura non riuscita: %1").arg(file.errorString()).toStdString());
    return n;
}

} // namespace reports
