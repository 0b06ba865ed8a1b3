#include "StampaPamber.h"

#include "ComandoStampa.h"
#include "Designer.h"
#include "Formats.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "StQXTGrid.h"
#include "TL6.h"
#include "TabX.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace pamber {

namespace {

const QString kTitoloBox = QStringLiteral("Stampa in corso...");

void Avviso(const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok);
}

QString FilePdf() {
    return qEnvironmentVariable(kVariabilePdf);
}

// Days since 30/12/1899, the day numbers of the print engine.
QString NumeroGiorno(const QDate& d) {
    return QString::number(QDate(1899, 12, 30).daysTo(d));
}

// Every field of the current record, under its name.
void DefinisciCampi(TL6& ll, const TDataSet& ds) {
    for (const TField* f : ds.Fields()) {
        const QString nome = f->FieldName();
        const QVariant v = f->Value();
        if (IsNumericType(f->DataType())) {
            ll.LlDefineFieldExt(nome, f->AsString(), TL6::TypeNumeric);
            continue;
        }
        switch (f->DataType()) {
        case TFieldType::ftDate:
            ll.LlDefineFieldExt(nome, v.isNull() ? QString() : NumeroGiorno(v.toDate()),
                                TL6::TypeDate);
            break;
        case TFieldType::ftBoolean:
            ll.LlDefineFieldExt(nome, v.toBool() ? QStringLiteral("1") : QStringLiteral("0"),
                                TL6::TypeBoolean);
            break;
        default:
            // Times and timestamps are printed as the grid shows them.
            ll.LlDefineFieldExt(nome, f->AsString(), TL6::TypeText);
            break;
        }
    }
}

void DefinisciVariabili(TL6& ll, const QString& titolo) {
    ll.LlDefineVariableExt(QStringLiteral("TitoloStampa"), titolo, TL6::TypeText);
}

QWidget* Finestra() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                     : nullptr;
}

// The rows of an open dataset from the first through the layout, then the preview or the PDF
// file of the seam; or the designer on the layout.
void Stampa(TDataSet& ds, const QString& layout, const QString& titolo, bool editazione) {
    TL6 ll;
    ll.SetButtons3D(false);
    ll.SetButtonsWithBitmaps(true);
    ll.SetDialogBoxMode(TL6::DialogStyle::Office97);
    ll.SetMultipleTableLines(true);
    QWidget* finestra = Finestra();
    ds.First();
    if (editazione) {
        ll.SetOnDefineVariables([&](TL6& e, bool) { DefinisciVariabili(e, titolo); });
        ll.SetOnDefineFields([&](TL6& e, bool) { DefinisciCampi(e, ds); });
        ll.SetDefineVariablesEventEnabled(true);
        ll.SetDefineFieldsEventEnabled(true);
        ll.LlDefineLayout(finestra, titolo, TL6::ProjectList, layout);
        return;
    }
    const QString pdf = FilePdf();
    if (!pdf.isEmpty())
        ll.SetOutputPdf(pdf);
    ll.LlDefineVariableStart();
    DefinisciVariabili(ll, titolo);
    ll.LlDefineFieldStart();
    DefinisciCampi(ll, ds);
    const int r = ll.LlPrintWithBoxStart(TL6::ProjectList, layout, TL6::PrintPreview,
                                         TL6::BoxProgress, finestra, kTitoloBox);
    if (r == TL6::ErrFileNotFound) {
        Avviso(QStringLiteral("Attenzione: file ") + layout +
               QStringLiteral(" non trovato, impossibile continuare"));
        return;
    }
    if (r != TL6::Ok) {
        Avviso(QStringLiteral("Attenzione: il file ") + layout +
               QStringLiteral(" non è un report valido") + QStringLiteral("\r") +
               ll.LastErrorText());
        return;
    }
    ll.LlPrintSetOption(TL6::OptionCopies, TL6::CopiesHidden);
    if (ll.LlPrintOptionsDialog(finestra, QStringLiteral("Configurazione parametri di stampa")) !=
        0)
        return;
    ll.LlPrint();
    for (; !ds.Eof(); ds.Next()) {
        DefinisciCampi(ll, ds);
        while (ll.LlPrintFields() == TL6::ErrPageFull) {
            DefinisciVariabili(ll, titolo);
            ll.LlPrint();
        }
    }
    while (ll.LlPrintFieldsEnd() == TL6::ErrPageFull)
        ll.LlPrint();
    ll.LlPrintEnd(0);
    if (pdf.isEmpty()) {
        ll.LlPreviewDisplay(layout, QString(), finestra);
        ll.LlPreviewDeleteFiles(layout, QString());
    }
}

bool ApplicazionePronta() {
    // The preview and the designer need the host's widget application; a PDF file needs fonts.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !FilePdf().isEmpty();
}

void MostraErrore(const QString& testo) {
    ShowMessage(MsgType::Error, QStringLiteral("Errore nella stampa\r") + testo, MsgButtons::Ok);
}

// A call of the library: what fails in it reaches the user as a print error.
template <class F> void Protetto(F&& chiamata) {
    try {
        chiamata();
    } catch (const std::exception& e) {
        MostraErrore(ErrorText(e));
    }
}

} // namespace

void EseguiComando(int32_t utente, const QByteArray& testo) {
    formats::SetModuleDefaults();
    if (!ApplicazionePronta())
        return;
    Protetto([&] {
        QString problema;
        const std::optional<ComandoStampa> c = LeggiComando(formats::FromWin1252(testo), problema);
        if (!c) {
            Avviso(QStringLiteral("Attenzione: comando di stampa non valido: ") + problema);
            return;
        }
        TTabXForm contesto;
        // Without the user database the context has said so.
        if (!contesto.DatabaseUtentiAperto())
            return;
        contesto.SetUserPerNum(utente);
        contesto.CopiaParametriUtente({{"Archivio", "Archivio"}});
        if (!contesto.ConnettiArchivio())
            return;
        // The statement is the caller's, composed by its grid: it is run as it stands.
        TIBQuery q;
        q.SetDatabase(contesto.IBDatabase1);
        q.SetTransaction(contesto.IBTransaction1);
        q.ParamCheck = false;
        q.SQL = c->SQL.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        q.Open();
        // The folders of the path are found as the caller's file system names them.
        Stampa(q, stqxtgrid::PercorsoNativo(c->NomeReport), c->TitoloStampa, c->Editazione);
        q.Close();
        if (contesto.IBTransaction1->InTransaction())
            contesto.IBTransaction1->Commit();
    });
}

void StampaDataSet(TDataSet* ds, TTabXForm* contesto) {
    formats::SetModuleDefaults();
    if (!ds || !ApplicazionePronta())
        return;
    Protetto([&] {
        const QString titolo =
            contesto ? contesto->GetV(QStringLiteral("TitoloStampa")) : QString();
        const QString report =
            contesto ? stqxtgrid::PercorsoNativo(contesto->GetV(QStringLiteral("NomeReport")))
                     : QString();
        const bool aperto = ds->Active();
        if (!aperto)
            ds->Open();
        const TBookmark posizione = ds->GetBookmark();
        QTemporaryDir cartella;
        QString layout = report;
        if (report.isEmpty() || !QFileInfo(report).isFile()) {
            QStringList campi;
            for (const TField* f : ds->Fields())
                if (f->Visible)
                    campi << f->FieldName();
            layout = cartella.filePath(QStringLiteral("dataset.lst"));
            QFile f(layout);
            if (!cartella.isValid() || !f.open(QIODevice::WriteOnly))
                throw std::runtime_error("impossibile creare il report temporaneo");
            f.write(printengine::EncodeLayoutFile(printengine::NewLayoutText(campi)));
            f.close();
        }
        // The dataset goes back as it came, also when the print fails: at its record, its
        // controls on, closed if it was closed.
        const auto restituisci = [&] {
            if (!posizione.IsEmpty())
                ds->GotoBookmark(posizione);
            ds->EnableControls();
            if (!aperto)
                ds->Close();
        };
        ds->DisableControls();
        try {
            Stampa(*ds, layout, titolo, false);
        } catch (...) {
            try {
                restituisci();
            } catch (...) {
            }
            throw;
        }
        restituisci();
    });
}

} // namespace pamber
