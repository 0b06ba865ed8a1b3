// The advanced report of the builder's result: its generated list layout, the names it is given
// (variables and fields), the print loop with running totals and the designer.

#include "TitSt.h"

#include "CodiciQuery.h"
#include "DataSet.h"
#include "Formats.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Reports.h"
#include "TL6.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <memory>

namespace reports {

namespace {

// The engine's text quote.
const QChar kVirgolette(0xA8);

// 0xA8 is decimal 168, the value TestoLSTAvanzato declares in the layout as TextQuote.Start and
// TextQuote.End, so the two must change together. Plain double quotes thus stay free for literals
// inside the expression.
QString Quotato(const QString& espressione) {
    return kVirgolette + espressione + kVirgolette;
}

// Numbers as the layouts format them (the kinds that get a mask and the right alignment).
bool NumeroStampa(TFieldType t) {
    // ReportDefineFieldsLSTAvanzata hands these same four types to the engine as TypeNumeric. Keep
    // the two lists in step, or a numeric mask ends up around a field defined as text.
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftFloat ||
           t == TFieldType::ftBCD;
}

bool MemoOBlob(TFieldType t) {
    return t == TFieldType::ftMemo || t == TFieldType::ftBlob;
}

int Codice(TIBLQueryForm& f, const TField& campo) {
    // The codes are indexed by FieldNo, not by the field's place among the visible ones. Without a
    // query form, or with a number outside kColonneCodici, the code is 0 and the table is not
    // touched.
    const int n = campo.FieldNo();
    if (!f.FQuer || n < 0 || n >= query::kColonneCodici)
        return 0;
    return f.FQuer->CodiciRaggruppa[size_t(n)];
}

bool ConTotale(TIBLQueryForm& f, const TField& campo) {
    return query::EstraiStampaTotale(Codice(f, campo));
}

// The width in characters a result column shows with.
int LarghezzaCaratteri(const TField& f) {
    return f.DisplayWidth > 0 ? f.DisplayWidth : query::LarghezzaBaseCampo(f.DataType(), f.Size());
}

int LarghezzaColonna(const TField& f) {
    // Below three characters the width is a fixed 20000 units, otherwise 2000 a character: 2
    // characters give 20000, 3 give 6000, 30 give 60000. Heading, detail and totals lines take
    // their widths from here, which keeps them aligned.
    const int caratteri = LarghezzaCaratteri(f);
    return caratteri < 3 ? 20000 : caratteri * 2000;
}

// " Font={(r,g,b),size,<altezza>,weight,italic,underline,strikeout,<coda>name}"
QString TestoFont(const QFont& font, QRgb colore, const char* altezza, bool grassetto,
                  const char* coda) {
    // Qt reports a point size of -1 for a font sized in pixels; such a font is written as 10
    // points.
    const int dimensione = font.pointSize() > 0 ? font.pointSize() : 10;
    // Each arg call fills the lowest numbered marker left, so the calls must keep the order of the
    // list. The family comes last, so a percent sign in its name cannot be taken for a marker.
    return QStringLiteral(" Font={(%1,%2,%3),%4,%5,0,0,0,%6,%7,%8,%9,%10%11}")
        .arg(qRed(colore))
        .arg(qGreen(colore))
        .arg(qBlue(colore))
        .arg(dimensione)
        .arg(QLatin1String(altezza))
        .arg(grassetto ? 700 : 400)
        .arg(font.italic() ? 255 : 0)
        .arg(font.underline() ? 1 : 0)
        .arg(font.strikeOut() ? 1 : 0)
        .arg(QLatin1String(coda))
        .arg(font.family());
}

std::vector<TField*> CampiVisibili(TDataSet& ds) {
    std::vector<TField*> r;
    for (TField* c : ds.Fields())
        if (c->Visible)
            r.push_back(c);
    return r;
}

// The rectangle reads left, top, right, bottom. The text is an expression for the engine: a bare
// word such as Titolo names a variable, while fixed wording needs its own double quotes inside.
void OggettoTesto(QStringList& l, const QString& rect, const QString& espressione) {
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=1")
      << QStringLiteral(" ObjectName=Testo") << QStringLiteral(" Identifier=")
      << QStringLiteral(" Rect=") + rect << QStringLiteral(" FgColor=(0,0,0)")
      << QStringLiteral(" BkColor=(255,255,255)") << QStringLiteral(" Locked=FALSE")
      << QStringLiteral(" UserLocked=FALSE") << QStringLiteral(" Condition=")
      << QStringLiteral(" LinkID=3") << QStringLiteral(" LinkToID=0")
      << QStringLiteral(" LinkMode=32") << QStringLiteral(" LinkTest=-15880")
      << QStringLiteral(" LayerID=0") << QStringLiteral(" GroupID=0")
      << QStringLiteral(" bWYSIWYGDialog=TRUE") << QStringLiteral(" bPageWrap=FALSE")
      << QStringLiteral(" [Lines]") << QStringLiteral("  {")
      << QStringLiteral("  ,OptimSpaces=TRUE,Text=") + Quotato(espressione)
      << QStringLiteral("  }");
}

// A day number (days since 30/12/1899) of a date's text; empty when it is none.
QString NumeroGiorno(const QString& testo) {
    if (testo.isEmpty())
        return QString();
    const std::optional<QDate> d = formats::TryStrToDate(testo);
    if (!d || !d->isValid())
        return QString();
    // 30/12/1899 itself is day 0, so 01/01/1900 gives 2.
    return formats::FloatToStr(double(QDate(1899, 12, 30).daysTo(*d)));
}

bool Orizzontale(const TTitStForm* dialogo) {
    // Index 1 is "Stampa Orizzontale" in the dialog's second group. With no dialog, or no button
    // checked, the page is vertical.
    return dialogo && dialogo->RadioGroup2->ItemIndex() == 1;
}

} // namespace

TDataSet* DatasetStampa(TIBLQueryForm& f) {
    // Layout generation, field definitions and the print loop all ask here for their dataset, so
    // they work on the same fields and rows: the single record's table in that view, the query's
    // answer otherwise.
    return f.VistaSingoloRecord ? static_cast<TDataSet*>(f.TabRecTmp) : f.Risposta();
}

QString FormattazioneCampoReportLSTAvanzato(TIBLQueryForm& f, const TField& campo,
                                            const QString& tipo) {
    // The "Totale." prefix must match the name ReportDefineFieldsLSTAvanzata defines for the
    // accumulator, or the totals line would refer to a field the engine does not know.
    const QString base = tipo == QLatin1String("TOTALI")
                             ? QStringLiteral("Totale.") + campo.FieldName()
                             : campo.FieldName();
    const TFieldType t = campo.DataType();
    if (!NumeroStampa(t))
        return base;
    // A field Importo of kind 1 becomes Fstr$(Importo,"---,---,---,--&.##",1). The caller wraps
    // the whole in the engine's own quote, so these double quotes do not end the text.
    auto maschera = [&](const QString& m) {
        return QStringLiteral("Fstr$(") + base + QStringLiteral(",\"") + m +
               QStringLiteral("\",1)");
    };
    // The grouping kind decides first: 1 forces two decimals and 2 none, whatever the numeric
    // type. Kind 0 leaves the choice to the type, and other kinds print the bare field name.
    switch (query::TipoRaggruppamento(Codice(f, campo))) {
    case 1:
        return maschera(QStringLiteral("---,---,---,--&.##"));
    case 2:
        return maschera(QStringLiteral("---,---,---,---"));
    case 0:
        if (t == TFieldType::ftFloat)
            return maschera(QStringLiteral("---,---,---,--&.######"));
        if (t == TFieldType::ftBCD) {
            const int s = campo.Scale();
            // Scales 1 and 3 to 6 keep their own number of decimals and the rest fall back to two:
            // scale 4 gives ".####", while scales 0, 2 and 8 give ".##".
            const bool propria = s == 1 || (s >= 3 && s <= 6);
            return maschera(QStringLiteral("---,---,---,--&.") +
                            QString(propria ? s : 2, QLatin1Char('#')));
        }
        // Integers without a kind of their own get no mask.
        return base;
    default:
        return base;
    }
}

QString TestoLSTAvanzato(TIBLQueryForm& f, bool orizzontale) {
    TStatoStampaQuery& s = f.Stampa;
    TDataSet* ds = DatasetStampa(f);
    const std::vector<TField*> visibili = CampiVisibili(*ds);
    const int colonneGriglia = int(visibili.size());
    const QString x = orizzontale ? QStringLiteral("296300") : QStringLiteral("210000");
    const QString y = orizzontale ? QStringLiteral("210000") : QStringLiteral("296300");
    const QString o = orizzontale ? QStringLiteral("2") : QStringLiteral("1");
    // This is the inner width of the list object written below: 269400 - 11600 = 257800 across,
    // 193600 - 11600 = 182000 upright. Change it together with those rectangles, as it decides
    // which columns fit.
    const int utile = orizzontale ? 257800 : 182000;

    QStringList l;
    l << QStringLiteral("[List description]") << QStringLiteral("[Description]")
      << QStringLiteral(" Text=Report") << QStringLiteral(" FileVersion=3")
      << QStringLiteral(" Units=SCM-Units") << QStringLiteral(" TextQuote.Start=168")
      << QStringLiteral(" TextQuote.End=168") << QStringLiteral(" Created=08/09/1999, 08:59:15")
      << QStringLiteral(" CreatedByApp=CORVEX.EXE [1.00]")
      << QStringLiteral(" CreatedByDLL=ENGINE.DLL [6.042]")
      << QStringLiteral(" LastModified=09/09/1999, 10:37:37")
      << QStringLiteral(" LastModifiedByApp=TARVO.EXE []")
      << QStringLiteral(" LastModifiedByDLL=ENGINE.DLL [6.042]");
    l << QStringLiteral("[Layout]") << QStringLiteral(" P1.Template=")
      << QStringLiteral(" P2.Template=") << QStringLiteral(" xOffset=0")
      << QStringLiteral(" yOffset=0") << QStringLiteral(" xSize=") + x
      << QStringLiteral(" ySize=") + y << QStringLiteral(" P1.xOffset=0")
      << QStringLiteral(" P1.yOffset=0") << QStringLiteral(" P1.xSize=") + x
      << QStringLiteral(" P1.ySize=") + y << QStringLiteral(" P2.xOffset=0")
      << QStringLiteral(" P2.yOffset=0") << QStringLiteral(" P2.xSize=") + x
      << QStringLiteral(" P2.ySize=") + y << QStringLiteral(" xGrid=1000")
      << QStringLiteral(" yGrid=1000") << QStringLiteral(" GridShow=FALSE")
      << QStringLiteral(" GridSnap=FALSE") << QStringLiteral(" PhysicalPage=TRUE")
      << QStringLiteral(" P1.PhysicalPage=TRUE") << QStringLiteral(" P2.PhysicalPage=TRUE")
      << QStringLiteral(" Orientation=") + o << QStringLiteral(" P1.Orientation=") + o
      << QStringLiteral(" P2.Orientation=") + o << QStringLiteral(" EnhancedExpressions=TRUE")
      << QStringLiteral(" EnhancedOldExpressions=FALSE") << QStringLiteral(" Decimals=2")
      << QStringLiteral(" DefFont={(0,0,0),12,-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial}");
    l << QStringLiteral("[UserSection]") << QStringLiteral("[SumVariables]");
    // The right-hand number is padded to two digits: Sum1=@Sum01;F; up to Sum50=@Sum50;F;.
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" Sum%1=@Sum%2;F;").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=Base") << QStringLiteral(" Condition=")
      << QStringLiteral(" WorkspaceColor=(0,0,0)") << QStringLiteral(" Visible=TRUE")
      << QStringLiteral(" LayerID=0");
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=First Page")
      << QStringLiteral(" Condition=Page() = 1") << QStringLiteral(" WorkspaceColor=(0,128,64)")
      << QStringLiteral(" Visible=TRUE") << QStringLiteral(" LayerID=1");
    l << QStringLiteral("[Layer]") << QStringLiteral(" Name=Following Pages")
      << QStringLiteral(" Condition=Page() <> 1") << QStringLiteral(" WorkspaceColor=(0,0,255)")
      << QStringLiteral(" Visible=TRUE") << QStringLiteral(" LayerID=2");

    // The fonts of the dialogs carry no colour: the report's is the window text's, black.
    const QRgb colore = qRgb(0, 0, 0);
    const QString font = TestoFont(s.FontReport, colore, "-16", s.FontReport.bold(), "0,0,0,0,0,");
    // The totals line keeps the chosen family and point size but is always bold, whatever the
    // dialog's font says.
    const QString fontTotali = TestoFont(s.FontReport, colore, "-11", true, "0,3,2,1,34,");
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=6")
      << QStringLiteral(" ObjectName=Elenco") << QStringLiteral(" Identifier=")
      << (orizzontale ? QStringLiteral(" Rect=(11600,27400,269400,193600)")
                      : QStringLiteral(" Rect=(11600,27400,193600,269400)"))
      << QStringLiteral(" FgColor=(0,0,0)") << QStringLiteral(" BkColor=(255,255,128)")
      << QStringLiteral(" Locked=FALSE") << QStringLiteral(" UserLocked=FALSE")
      << QStringLiteral(" Condition=") << QStringLiteral(" LinkID=4")
      << QStringLiteral(" LinkToID=0") << QStringLiteral(" LinkMode=32")
      << QStringLiteral(" LinkTest=-1948") << QStringLiteral(" LayerID=0")
      << QStringLiteral(" GroupID=0") << font << QStringLiteral(" bFooterOnBottom=FALSE")
      << QStringLiteral(" bFillBottom=FALSE") << QStringLiteral(" bTransparent=TRUE");
    l << QStringLiteral(" [ColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  bStripes=FALSE") << QStringLiteral("  StripesRaster=2")
      << QStringLiteral("  StripesRasterColor=(255,255,0)")
      << QStringLiteral("  bWrapAllowed=FALSE") << QStringLiteral("  }");

    // Generating a layout also writes this shared flag, here from the visible fields alone.
    // StampaReportLstAvanzato works it out again before printing, so the value does not have to
    // last until then.
    s.TotaliPresenti = false;
    for (TField* c : visibili)
        s.TotaliPresenti = s.TotaliPresenti || ConTotale(f, *c);

    const QString spazio = QStringLiteral(",Space=(1000,500,1000,500),bRTF=FALSE,Text=");
    // One line block: its columns while their running width stays below the usable width.
    auto blocco = [&](const QString& nome, const std::function<QString(const TField&)>& colonna,
                      const QString& condizione) {
        l << QStringLiteral(" [%1]").arg(nome) << QStringLiteral("  {");
        int somma = 0;
        for (TField* c : visibili) {
            // The sum includes the column being tried, and a column that only just reaches the
            // limit is left out. Upright, with 30-character fields, the sums are 60000, 120000,
            // 180000 and 240000 against 182000, so three columns are written. The loop stops
            // there: a narrower field further on is not tried, which keeps the columns an unbroken
            // run from the first.
            somma += LarghezzaColonna(*c);
            if (somma >= utile)
                break;
            l << QStringLiteral("  ,Width=%1").arg(LarghezzaColonna(*c)) + colonna(*c);
        }
        // The detail and totals lines frame every column of the grid, the heading its visible
        // field columns; the grid shows exactly the visible fields, in this order.
        for (int i = 0; i < colonneGriglia; ++i)
            l << QStringLiteral("  Frame%1=,Show=TRUE,Width=0,SpaceOut=0").arg(i);
        l << QStringLiteral("  LFont=default") << QStringLiteral("  LCondition=") + condizione
          << QStringLiteral("  IgnoreEmpty=1") << QStringLiteral("  }");
    };
    auto allineamento = [](const TField& c) {
        return NumeroStampa(c.DataType()) ? QStringLiteral(",Align=2") : QString();
    };
    // The engine chooses the line to print by its condition on TipoRiga, so the words DETTAGLI and
    // TOTALI must be spelled as ReportDefineFieldsLSTAvanzata sends them.
    blocco(
        QStringLiteral("Columns"),
        [&](const TField& c) {
            return allineamento(c) +
                   (s.OpzioneMemoEstesi && MemoOBlob(c.DataType())
                        ? QStringLiteral(",Separator=TRUE,Fit=1,SepWidth=0,Expression=TRUE")
                        : QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE")) +
                   spazio +
                   Quotato(FormattazioneCampoReportLSTAvanzato(f, c, QStringLiteral("DETTAGLI")));
        },
        QStringLiteral("TipoRiga='DETTAGLI'"));
    // The single-record view has no totals line, in agreement with the print loop, which switches
    // totals off for it.
    if (!f.VistaSingoloRecord)
        blocco(
            QStringLiteral("Columns1"),
            [&](const TField& c) {
                // A column without a total still gets its cell, holding one space. Leaving it out
                // would shift the later totals under the wrong columns.
                return allineamento(c) +
                       QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE,") + fontTotali +
                       spazio +
                       (s.TotaliPresenti && ConTotale(f, c)
                            ? Quotato(FormattazioneCampoReportLSTAvanzato(f, c,
                                                                          QStringLiteral("TOTALI")))
                            : Quotato(QStringLiteral("\" \"")));
            },
            QStringLiteral("TipoRiga='TOTALI'"));
    blocco(
        QStringLiteral("HeaderColumns"),
        [&](const TField& c) {
            // The field name stands in double quotes as a literal. Without them the engine would
            // read it as the field and print its value in the heading.
            return QStringLiteral(",Separator=TRUE,SepWidth=0,Expression=TRUE") + spazio +
                   Quotato(QLatin1Char('"') + c.FieldName() + QLatin1Char('"'));
        },
        QString());
    l << QStringLiteral(" [GroupColumnsX]") << QStringLiteral("  {")
      << QStringLiteral("  DataLineMustFollow=TRUE") << QStringLiteral("  }");

    // The page number sits below the list: its top is 276700 against the list's bottom of 269400
    // upright, and 196700 against 193600 across.
    if (s.OpzioneNumeraPagine)
        OggettoTesto(l,
                     orizzontale ? QStringLiteral("(242500,196700,269400,204100)")
                                 : QStringLiteral("(161600,276700,188500,284100)"),
                     QStringLiteral("\"Pagina n° \"+str$(Page(),2,0)"));
    // Titolo and Note are the variable names set by ReportDefineVariablesLSTAvanzata. Both boxes
    // end above 27400, where the list begins.
    OggettoTesto(l, QStringLiteral("(12200,7900,194400,13400)"), QStringLiteral("Titolo"));
    OggettoTesto(l, QStringLiteral("(12200,17000,194400,25400)"), QStringLiteral("Note"));
    l << QStringLiteral("[UserVariables]");
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" User%1=@User%2").arg(i).arg(i, 2, 10, QLatin1Char('0'));
    // The second fifty continue the numbering on the left but restart it on the right:
    // User51=@Utente01, User100=@Utente50.
    for (int i = 1; i <= 50; ++i)
        l << QStringLiteral(" User%1=@Utente%2").arg(i + 50).arg(i, 2, 10, QLatin1Char('0'));
    return l.join(QLatin1String("\r\n")) + QStringLiteral("\r\n");
}

bool CreaFileLSTAvanzato(TIBLQueryForm& f, const QString& percorso, const TTitStForm* dialogo) {
    const QString nativo = paths::ToNative(percorso);
    const QFileInfo info(nativo);
    QDir cartella = info.dir();
    // mkdir makes one level only, and its result is not looked at: if the parent is absent too,
    // opening the file fails and the message below reports it.
    if (!cartella.exists())
        QDir().mkdir(cartella.path());
    // In Windows-1252 the engine's quote becomes the single byte 168 that the layout header
    // announces. Another encoding such as UTF-8 would write two bytes and break the expressions.
    const QByteArray testo = formats::ToWin1252(TestoLSTAvanzato(f, Orizzontale(dialogo)));
    QFile file(nativo);
    // A short write or a failed flush counts as failure just like a failed open, so the layout is
    // marked as generated only once its whole text has been handed over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(testo) != testo.size() || !file.flush()) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Attenzione: impossibile scrivere il file ") + nativo +
                        QStringLiteral("\r") + file.errorString(),
                    MsgButtons::Ok, &f);
        return false;
    }
    file.close();
    // The two marks go together: the file on disk matches the current options and belongs to
    // report kind 0. ButtonStampaClick and ButtonEditReportClick use them to decide whether it can
    // be used again.
    f.LayoutGenerato = true;
    f.TipoLayout = 0;
    return true;
}

void ReportDefineVariablesLSTAvanzata(TIBLQueryForm& f, TL6& ll, const TTitStForm* dialogo) {
    // An open dialog wins over the stored option, since its check box may have changed since the
    // option was last copied.
    const bool numera =
        dialogo ? dialogo->CheckNumeraPagine->isChecked() : f.Stampa.OpzioneNumeraPagine;
    ll.LlDefineVariableExt(QStringLiteral("NumeraPagine"),
                           numera ? QStringLiteral("Si") : QStringLiteral("No"), TL6::TypeText);
    ll.LlDefineVariableExt(QStringLiteral("Titolo"), f.Stampa.TitoloReport, TL6::TypeText);
    ll.LlDefineVariableExt(QStringLiteral("Note"), f.Stampa.NoteReport, TL6::TypeText);
}

void ReportDefineFieldsLSTAvanzata(TIBLQueryForm& f, TL6& ll, bool design) {
    // Layout kind 1 gets one sample field and none of the query's.
    if (f.TipoLayout == 1) {
        ll.LlDefineFieldExt(QStringLiteral("Descrizione"), QStringLiteral("Riga di prova"),
                            TL6::TypeText);
        return;
    }
    TStatoStampaQuery& s = f.Stampa;
    TDataSet* ds = DatasetStampa(f);
    const bool vuoto = ds->IsEmpty();
    // Past the last row the same function serves the totals line: TipoRiga changes to TOTALI and
    // the accumulators are sent without adding anything.
    const bool fine = ds->Eof();
    // The current row decoded once, not field by field (each of which walks the row anew).
    const std::vector<QVariant> valori = vuoto ? std::vector<QVariant>() : ds->CurrentValues();
    // Hidden fields are defined as well, though the generated layout gives them no column, so a
    // layout edited by hand can use them. On an empty dataset the names are still defined, with
    // empty text.
    for (TField* c : ds->Fields()) {
        const size_t n = size_t(c->FieldNo());
        // Values are found by FieldNo, not by the position in this loop; a number beyond the row
        // gives empty text.
        const QString testo = n < valori.size() ? VariantText(valori[n]) : QString();
        switch (c->DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
            ll.LlDefineFieldExt(c->FieldName(), testo, TL6::TypeNumeric);
            break;
        case TFieldType::ftBoolean:
            ll.LlDefineFieldExt(c->FieldName(), testo, TL6::TypeBoolean);
            break;
        case TFieldType::ftDate:
            ll.LlDefineFieldExt(c->FieldName(), NumeroGiorno(testo), TL6::TypeDate);
            break;
        default:
            ll.LlDefineFieldExt(c->FieldName(), testo, TL6::TypeText);
            break;
        }
    }
    ll.LlDefineFieldExt(QStringLiteral("TipoRiga"),
                        fine && s.TotaliPresenti ? QStringLiteral("TOTALI")
                                                 : QStringLiteral("DETTAGLI"),
                        TL6::TypeText);
    if (s.TotaliPresenti)
        for (TField* c : ds->Fields()) {
            if (!NumeroStampa(c->DataType()) || !ConTotale(f, *c))
                continue;
            const size_t i = size_t(c->FieldNo());
            if (i >= s.Accumulatori.size())
                continue;
            // Each call on a live row adds that row, so this function must run exactly once per
            // printed row. With 10, 20 and 5 the totals sent are 10, 30 and 35, and the call past
            // the end sends 35 again.
            if (!fine && !vuoto)
                s.Accumulatori[i] += c->AsFloat();
            ll.LlDefineFieldExt(QStringLiteral("Totale.") + c->FieldName(),
                                formats::FloatToStr(double(s.Accumulatori[i])), TL6::TypeNumeric);
        }
    // The designer needs the "Totale." names even when TotaliPresenti is false, or expressions
    // using them could not be resolved; the current row's value serves as a sample.
    if (design)
        for (TField* c : ds->Fields())
            if (NumeroStampa(c->DataType()) && ConTotale(f, *c))
                ll.LlDefineFieldExt(QStringLiteral("Totale.") + c->FieldName(),
                                    vuoto ? QString() : c->AsString(), TL6::TypeNumeric);
}

namespace {

// The print and the designer share these settings, so a layout behaves alike in both. The
// generated one has two kinds of data line, detail and totals, hence the multiple table lines.
std::unique_ptr<TL6> NuovoMotore(TIBLQueryForm& f) {
    auto ll = std::make_unique<TL6>(&f);
    ll->SetButtons3D(false);
    ll->SetButtonsWithBitmaps(true);
    ll->SetDialogBoxMode(TL6::DialogStyle::Office97);
    ll->SetMultipleTableLines(true);
    return ll;
}

} // namespace

void StampaReportLstAvanzato(TIBLQueryForm& f, int opzioni, const QString& percorso,
                             const TTitStForm* dialogo) {
    TStatoStampaQuery& s = f.Stampa;
    std::unique_ptr<TL6> ll = NuovoMotore(f);
    TDataSet* ds = DatasetStampa(f);
    ds->DisableControls();
    // Whatever happens, the dataset's views come back, the working copy goes and the next print
    // generates its layout again.
    struct Fine {
        TIBLQueryForm& f;
        TDataSet* ds;
        ~Fine() {
            // An exception leaving a destructor would end the program, so all are swallowed here.
            // The flag is reset after the block and so changes even when the clean-up fails, as it
            // does on each early return of the print.
            try {
                ds->EnableControls();
                const QString copia =
                    PercorsoSotto(f.DirectoryLavoro, QStringLiteral("Stampe\\QXTTemp.lst"));
                if (QFileInfo(copia).isFile())
                    QFile::remove(copia);
            } catch (...) {
            }
            f.LayoutGenerato = false;
        }
    } fine{f, ds};

    ds->First();
    // Rows are fetched before the loop because the progress percentage divides by RecordCount.
    ds->FetchAll();
    int contatore = 1;
    s.TotaliPresenti =
        !f.VistaSingoloRecord && f.FQuer && query::ControlloSuTotali(f.FQuer->CodiciRaggruppa, *ds);
    if (s.TotaliPresenti)
        s.Accumulatori.fill(0);
    // The names must be defined before the project is opened, so that the engine can resolve the
    // layout's expressions. This first pass also adds the first row to the accumulators, which are
    // cleared again before the loop.
    ll->LlDefineVariableStart();
    ReportDefineVariablesLSTAvanzata(f, *ll, dialogo);
    ll->LlDefineFieldStart();
    ReportDefineFieldsLSTAvanzata(f, *ll, false);

    const QString nativo = paths::ToNative(percorso);
    const int r = ll->LlPrintWithBoxStart(TL6::ProjectList, nativo, opzioni, TL6::BoxProgress, &f,
                                          QStringLiteral("Stampa in corso..."));
    if (r == TL6::ErrFileNotFound) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Attenzione: file ") + percorso +
                        QStringLiteral(" non trovato, impossibile continuare"),
                    MsgButtons::Ok, &f);
        return;
    }
    if (r != 0) {
        ShowMessage(MsgType::Warning,
                    QStringLiteral("Attenzione: il file ") + percorso +
                        QStringLiteral(" non è un report valido per questa query\r\nSugg.: "
                                       "controllare i campi con totali alla fine."),
                    MsgButtons::Ok, &f);
        return;
    }
    ll->LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
    // Leaving the options dialog without confirming ends the print here, and Fine restores the
    // views.
    if (ll->LlPrintOptionsDialog(&f, QStringLiteral("Configurazione parametri di stampa")) != 0)
        return;
    // Clears what the definition pass above added. Without it the first row would count twice: 10,
    // 20 and 5 would total 45 instead of 35.
    if (s.TotaliPresenti)
        s.Accumulatori.fill(0);
    ll->LlPrint();
    const TBookmark posizione = ds->GetBookmark();

    auto stampaRiga = [&] {
        // When the row does not fit, a new page is started and the same row tried again. Only the
        // variables are defined anew: defining the fields here would add the row to the totals a
        // second time. A failing LlPrint ends the loop, which could otherwise go on without end.
        while (ll->LlPrintFields() == TL6::ErrPageFull) {
            ReportDefineVariablesLSTAvanzata(f, *ll, dialogo);
            if (ll->LlPrint() != 0)
                break;
        }
    };
    // At least 1, so the percentage has no zero divisor.
    const int righe = std::max(1, ds->RecordCount());
    int percentuale = -1;
    while (!ds->Eof()) {
        // Rounded to the nearest whole number: of 1000 rows, row 4 gives 0 and row 6 gives 1. The
        // box is written only when the number changes, not for each row; starting from -1 lets a
        // first 0 through.
        const int p = int(double(contatore) / righe * 100 + 0.5);
        if (p != percentuale) {
            ll->LlPrintSetBoxText(QStringLiteral("Preparazione alla stampa in corso..."), p);
            percentuale = p;
        }
        ++contatore;
        // The fields must be defined before Next moves on, and once only, because of the running
        // totals.
        ReportDefineFieldsLSTAvanzata(f, *ll, false);
        stampaRiga();
        ds->Next();
    }
    // The dataset is now at its end, so this call marks the line as TOTALI and sends the final
    // sums.
    if (s.TotaliPresenti) {
        ReportDefineFieldsLSTAvanzata(f, *ll, false);
        stampaRiga();
    }
    // Closing the list can overflow the page as well, so new pages are started until it fits or
    // LlPrint fails.
    while (ll->LlPrintFieldsEnd() == TL6::ErrPageFull)
        if (ll->LlPrint() != 0)
            break;
    ll->LlPrintEnd(0);
    if (opzioni == TL6::PrintPreview) {
        ll->LlPreviewDisplay(nativo, QString(), &f);
        // The preview files are deleted after the display call returns, as it reads them.
        ll->LlPreviewDeleteFiles(nativo, QString());
    }
    if (!posizione.IsEmpty())
        ds->GotoBookmark(posizione);
}

void ButtonEditReportClick(TIBLQueryForm& f, TTitStForm& dialogo) {
    std::unique_ptr<TL6> ll = NuovoMotore(f);
    // The designer asks for names through these events. The handlers hold references to the form
    // and the dialog, which both outlive the engine local to this function.
    ll->SetOnDefineFields(
        [&f](TL6& motore, bool design) { ReportDefineFieldsLSTAvanzata(f, motore, design); });
    ll->SetOnDefineVariables([&f, &dialogo](TL6& motore, bool) {
        ReportDefineVariablesLSTAvanzata(f, motore, &dialogo);
    });
    ll->SetDefineFieldsEventEnabled(true);
    ll->SetDefineVariablesEventEnabled(true);
    QString file;
    const QString nome = dialogo.EditNomeReport->text();
    if (!nome.isEmpty()) {
        // A named report is opened as it is and never generated here, so the user's own layout is
        // not overwritten.
        file = PercorsoSotto(f.DirectoryBase,
                             QStringLiteral("Report\\") + nome + QStringLiteral(".lst"));
    } else {
        file = PercorsoSotto(f.DirectoryBase, QStringLiteral("Report\\QXTTemp.lst"));
        // A layout made for another report kind does not count. Otherwise the temporary file is
        // opened again unchanged, which keeps edits made earlier in the same dialog.
        if (f.TipoLayout != 0)
            f.LayoutGenerato = false;
        if (!f.LayoutGenerato) {
            f.LayoutGenerato = true;
            if (!CreaFileLSTAvanzato(f, file, &dialogo)) {
                f.LayoutGenerato = false;
                return;
            }
        }
    }
    ll->LlDefineLayout(&dialogo, QStringLiteral("Design Lists"), TL6::ProjectList, file);
}

} // namespace reports
