/*
 * Turns a workbook on disk into a Cartella, with sheet names and sheets at matching positions, so
 * that tests can compare cells without caring about the format. The ".xls" path asks freexl for
 * each cell and maps its types. The ".xlsx" path first collects shared strings, style kinds and
 * relationship targets, since the cells and sheets refer to them by index or id, and then walks
 * the sheet parts. Both paths yield the same kinds and the same date texts, and both close their
 * handle before an exception leaves.
 */
#include "LettoriFogli.h"

#include <freexl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace fogli {

Cartella LeggiXls(const QString& path) {
    const void* h = nullptr;
    // Throws before the try block, so the catch below deals only with a handle that was opened.
    if (freexl_open(path.toUtf8().constData(), &h) != FREEXL_OK)
        throw std::runtime_error("freexl cannot open " + path.toStdString());
    Cartella out;
    try {
        unsigned fogli = 0;
        if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &fogli) != FREEXL_OK)
            throw std::runtime_error("no sheet count");
        for (unsigned s = 0; s < fogli; ++s) {
            const char* nome = nullptr;
            unsigned righe = 0;
            unsigned short colonne = 0;
            // The order matters: dimensions and cell values are those of the active sheet, so the
            // selection must succeed before either is asked for.
            if (freexl_get_worksheet_name(h, static_cast<unsigned short>(s), &nome) != FREEXL_OK ||
                freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK ||
                freexl_worksheet_dimensions(h, &righe, &colonne) != FREEXL_OK)
                throw std::runtime_error("unreadable sheet");
            out.nomi.push_back(QString::fromUtf8(nome));
            // All rows get the full width of the sheet. In LeggiXlsx a row ends at the last cell
            // present in the XML, so callers must check a row's length before indexing it.
            Foglio f(righe, std::vector<Valore>(colonne));
            for (unsigned r = 0; r < righe; ++r) {
                for (unsigned short c = 0; c < colonne; ++c) {
                    FreeXL_CellValue v;
                    if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                        throw std::runtime_error("unreadable cell");
                    Valore& x = f[r][c];
                    switch (v.type) {
                    // Integer and floating cells both become Numero, so a comparison does not
                    // depend on how the file stores a whole number.
                    case FREEXL_CELL_INT:
                        x.tipo = Valore::Numero;
                        x.numero = v.value.int_value;
                        break;
                    case FREEXL_CELL_DOUBLE:
                        x.tipo = Valore::Numero;
                        x.numero = v.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        x.tipo = Valore::Testo;
                        x.testo = QString::fromUtf8(v.value.text_value);
                        break;
                    // freexl hands dates and times over already formatted as text, so numero stays
                    // 0 for them here, while LeggiXlsx fills both fields.
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        x.tipo = v.type == FREEXL_CELL_DATE       ? Valore::Data
                                 : v.type == FREEXL_CELL_DATETIME ? Valore::DataOra
                                                                  : Valore::Ora;
                        x.testo = QString::fromUtf8(v.value.text_value);
                        break;
                    // A blank cell keeps the default kind, Vuoto.
                    default:
                        break;
                    }
                }
            }
            out.fogli.push_back(std::move(f));
        }
    } catch (...) {
        freexl_close(h);
        throw;
    }
    freexl_close(h);
    return out;
}

namespace {

// A part that is not in the archive gives an empty array. The caller decides whether that matters:
// a workbook without shared strings is accepted, one without its workbook part is not.
QByteArray Parte(zip_t* z, const QString& nome) {
    zip_file_t* f = zip_fopen(z, nome.toUtf8().constData(), 0);
    if (!f)
        return {};
    QByteArray dati;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        dati.append(buf, qsizetype(n));
    zip_fclose(f);
    return dati;
}

// Owns the parsed tree. Nodes taken from it are valid only while the object lives. A missing part
// and malformed XML both leave doc null, so Radice() returns null for either.
struct Documento {
    xmlDocPtr doc = nullptr;
    explicit Documento(const QByteArray& dati) {
        if (!dati.isEmpty())
            doc = xmlReadMemory(dati.constData(), int(dati.size()), nullptr, nullptr, 0);
    }
    ~Documento() {
        if (doc)
            xmlFreeDoc(doc);
    }
    xmlNodePtr Radice() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// libxml2 keeps the namespace prefix apart from the name, so an element matches whether or not the
// file writes it with a prefix.
bool E(xmlNodePtr n, const char* nome) {
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0;
}
// An absent attribute gives an empty string, which toInt() turns into 0. A cell without "s"
// therefore gets style 0, the default one.
QString Attr(xmlNodePtr n, const char* nome) {
    xmlChar* v = xmlGetProp(n, BAD_CAST nome);
    if (!v)
        return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}
// Joins the text of all descendants, so a string split into several formatted runs comes back
// whole.
QString Testo(xmlNodePtr n) {
    xmlChar* v = xmlNodeGetContent(n);
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    if (v)
        xmlFree(v);
    return s;
}
// Visits direct children only. A null node gives no calls, so nested calls can spell out a path
// without checking each level.
template <class F> void Figli(xmlNodePtr n, const char* nome, F f) {
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
        if (E(c, nome))
            f(c);
}

// The kind of a number shown with a format: a date, a date and time, a time or a number.
Valore::Tipo TipoDiFormato(const QString& codice) {
    // The letter "m" is not used, because it can mean month or minute. "yyyy-mm-dd hh:mm" gives
    // DataOra, "hh:mm:ss" gives Ora and "0.00" gives Numero.
    const QString c = codice.toLower();
    const bool data = c.contains(QLatin1Char('d')) || c.contains(QLatin1Char('y'));
    const bool ora = c.contains(QLatin1Char('h'));
    return data && ora ? Valore::DataOra : data ? Valore::Data : ora ? Valore::Ora : Valore::Numero;
}

// Characters that XML cannot carry are written as "_xHHHH_" in the texts of the parts.
QString SenzaEscape(const QString& s) {
    // Matches do not overlap, which keeps an escaped underscore right: in "_x005F_x000D_" the
    // first seven characters become "_" and the rest stays, giving the literal text "_x000D_".
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype da = 0;
    for (auto it = re.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        out += s.mid(da, m.capturedStart() - da);
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        da = m.capturedEnd();
    }
    return out + s.mid(da);
}

// Letters are digits in base 26 running from 1 to 26, and the result is zero-based. For "AB12", A
// gives 1, B gives 1 * 26 + 2 = 28, and the column is 27.
int Colonna(const QString& ref) {
    int c = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter())
            break;
        c = c * 26 + (ch.toUpper().unicode() - 'A' + 1);
    }
    return c - 1;
}

} // namespace

Cartella LeggiXlsx(const QString& path) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z)
        throw std::runtime_error("not a zip: " + path.toStdString());
    Cartella out;
    try {
        QStringList condivisi;
        {
            Documento d(Parte(z, QStringLiteral("xl/sharedStrings.xml")));
            // A cell names its text by position, so even an empty string must take its place in
            // the list.
            Figli(d.Radice(), "si", [&](xmlNodePtr si) { condivisi << Testo(si); });
        }
        std::vector<Valore::Tipo> stili;
        {
            Documento d(Parte(z, QStringLiteral("xl/styles.xml")));
            // Custom codes are gathered before the cell formats below, which look them up by id.
            QMap<int, QString> codici;
            Figli(d.Radice(), "numFmts", [&](xmlNodePtr nf) {
                Figli(nf, "numFmt", [&](xmlNodePtr f) {
                    codici[Attr(f, "numFmtId").toInt()] = Attr(f, "formatCode");
                });
            });
            Figli(d.Radice(), "cellXfs", [&](xmlNodePtr xfs) {
                Figli(xfs, "xf", [&](xmlNodePtr xf) {
                    const int id = Attr(xf, "numFmtId").toInt();
                    // Pushed in file order, because a cell's "s" is a position in cellXfs. A code
                    // defined in the file wins; otherwise the standard built-in ids decide, so id
                    // 14 without a code of its own is a date.
                    stili.push_back(codici.contains(id)    ? TipoDiFormato(codici[id])
                                    : id >= 14 && id <= 17 ? Valore::Data
                                    : id == 22             ? Valore::DataOra
                                    : id >= 18 && id <= 21 ? Valore::Ora
                                                           : Valore::Numero);
                });
            });
        }
        QMap<QString, QString> bersagli;
        {
            Documento d(Parte(z, QStringLiteral("xl/_rels/workbook.xml.rels")));
            Figli(d.Radice(), "Relationship",
                  [&](xmlNodePtr r) { bersagli[Attr(r, "Id")] = Attr(r, "Target"); });
        }
        Documento wb(Parte(z, QStringLiteral("xl/workbook.xml")));
        if (!wb.Radice())
            throw std::runtime_error("no workbook part");
        Figli(wb.Radice(), "sheets", [&](xmlNodePtr sheets) {
            Figli(sheets, "sheet", [&](xmlNodePtr s) {
                out.nomi.push_back(Attr(s, "name"));
                QString t;
                // The relationship id carries a namespace prefix, so the attribute is found by its
                // local name, whatever prefix the file uses.
                for (xmlAttrPtr a = s->properties; a; a = a->next)
                    if (xmlStrcmp(a->name, BAD_CAST "id") == 0 && a->children)
                        t = bersagli.value(
                            QString::fromUtf8(reinterpret_cast<const char*>(a->children->content)));
                // A relative target counts from the "xl" folder: "worksheets/sheet1.xml" becomes
                // "xl/worksheets/sheet1.xml". One starting with "/" counts from the root of the
                // package and only loses the slash, as zip entry names have none.
                const QString parte =
                    t.startsWith(QLatin1Char('/')) ? t.mid(1) : QStringLiteral("xl/") + t;
                Documento d(Parte(z, parte));
                if (!d.Radice())
                    throw std::runtime_error("missing sheet part " + t.toStdString());
                Foglio f;
                Figli(d.Radice(), "sheetData", [&](xmlNodePtr data) {
                    Figli(data, "row", [&](xmlNodePtr row) {
                        const int r = Attr(row, "r").toInt() - 1;
                        // Rows left out of the XML stay as empty rows, so positions match the
                        // sheet's own numbering, which starts at 1.
                        if (int(f.size()) <= r)
                            f.resize(size_t(r) + 1);
                        Figli(row, "c", [&](xmlNodePtr c) {
                            const int col = Colonna(Attr(c, "r"));
                            auto& riga = f[size_t(r)];
                            if (int(riga.size()) <= col)
                                riga.resize(size_t(col) + 1);
                            // Taken after the resize, which may move the cells and would leave an
                            // earlier reference dangling.
                            Valore& x = riga[size_t(col)];
                            const QString tipo = Attr(c, "t");
                            QString v;
                            Figli(c, "v", [&](xmlNodePtr n) { v = Testo(n); });
                            if (tipo == QLatin1String("s")) {
                                x.tipo = Valore::Testo;
                                x.testo = SenzaEscape(condivisi.value(v.toInt()));
                            } else if (tipo == QLatin1String("inlineStr")) {
                                x.tipo = Valore::Testo;
                                Figli(c, "is",
                                      [&](xmlNodePtr is) { x.testo = SenzaEscape(Testo(is)); });
                            } else if (tipo == QLatin1String("str")) {
                                x.tipo = Valore::Testo;
                                // "str" is the text result of a formula, held in the cell itself
                                // and not in the shared list.
                                x.testo = v;
                            } else if (!v.isEmpty()) {
                                const int s = Attr(c, "s").toInt();
                                x.numero = v.toDouble();
                                x.tipo = s < int(stili.size()) ? stili[size_t(s)] : Valore::Numero;
                                // Day 0 is 30 December 1899 because spreadsheets count a 29
                                // February 1900 that never existed. From serial 61, 1 March 1900,
                                // the dates agree; 45366 gives 2024-03-15. UTC keeps daylight
                                // saving out of the sum.
                                const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
                                // A time is a fraction of a day that binary can seldom hold
                                // exactly. Rounding to the millisecond keeps 13:45:30 from being
                                // cut to 13:45:29.
                                const QDateTime t =
                                    zero.addMSecs(qint64(std::llround(x.numero * 86400000.0)));
                                if (x.tipo == Valore::Data)
                                    x.testo = t.toString(QStringLiteral("yyyy-MM-dd"));
                                else if (x.tipo == Valore::DataOra)
                                    x.testo = t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                                else if (x.tipo == Valore::Ora)
                                    x.testo = t.toString(QStringLiteral("hh:mm:ss"));
                            }
                        });
                    });
                });
                out.fogli.push_back(std::move(f));
            });
        });
    } catch (...) {
        zip_close(z);
        throw;
    }
    zip_close(z);
    return out;
}

} // namespace fogli
