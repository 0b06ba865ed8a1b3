#pragma once
// What the local-table tests share: a temporary folder named the way the system stores folders,
// the line table of the text report, and files written and read byte for byte.

#include "LocalTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh folder, removed with everything in it at the end.
class LocalFolder {
public:
    LocalFolder() { EXPECT_TRUE(dir_.isValid()); }
    // The folder as the system stores it: backslashes and a final one ("\tmp\xyz\").
    QString Stored() const {
        return QDir::toNativeSeparators(dir_.path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
               QLatin1Char('\\');
    }
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// The line table of the text report: its fields and its key.
inline void DefineRighe(TLocalTable& t, const QString& folder, const QString& name) {
    t.DatabaseName = folder;
    t.TableName = name;
    t.FieldDefs().Clear();
    t.FieldDefs().Add("NumeroPagina", TFieldType::ftSmallint);
    t.FieldDefs().Add("NumeroRiga", TFieldType::ftFloat);
    t.FieldDefs().Add("TipoRiga", TFieldType::ftSmallint);
    t.FieldDefs().Add("Descrizione", TFieldType::ftString, 136);
    t.PrimaryIndexFields = "NumeroPagina;NumeroRiga";
}

inline void AppendRiga(TLocalTable& t, int pagina, double riga, const QString& testo) {
    t.Append();
    t.FieldByName("NumeroPagina")->SetAsInteger(pagina);
    t.FieldByName("NumeroRiga")->SetAsFloat(riga);
    t.FieldByName("Descrizione")->SetAsString(testo);
    t.Post();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}
