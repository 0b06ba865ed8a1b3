/*
 * Opens the archive for the launch module, tests whether a launch row is free, and runs the
 * lookups in the sibling library. The constructor connects the context, then starts a separate
 * lock transaction on the same connection, so a probe can be rolled back without touching the
 * context's own IBTransaction1. Each table's lookup builds its command with ComandoRicerca and
 * hands it to RicercaQXTForm, which loads the library for that call and returns the chosen key, or
 * empty text.
 */
#include "DMVerdixLanci.h"

#include "Formats.h"
#include "IBX.h"
#include "LanciSql.h"
#include "Library.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "OrtisFAbi.h"
#include "TabX.h"

#include <cstdlib>

namespace {

constexpr int kProgetto = 530;

void Avviso(const QString& testo) {
    ShowMessage(MsgType::Warning, testo, MsgButtons::Ok);
}

} // namespace

namespace lanci {

// The tags are written in a fixed order around the caller's texts, which go in exactly as given.
// The fields appear in the order of campi.
QString ComandoRicerca(const QString& tabella, int situazioneForm, int situazioneGriglia,
                       const QList<CampoRicerca>& campi, const QString& focus,
                       const QString& ritorno, const QString& campoPosizione,
                       const QString& valorePosizione) {
    const QString progetto = QString::number(kProgetto);
    QString c = QStringLiteral("<QXTForm>");
    c += QStringLiteral("<NomeTabella>") + tabella + QStringLiteral("</NomeTabella>");
    c +=
        QStringLiteral("<CodiceProgettoForm>") + progetto + QStringLiteral("</CodiceProgettoForm>");
    c += QStringLiteral("<SituazioneForm>") + QString::number(situazioneForm) +
         QStringLiteral("</SituazioneForm>");
    c += QStringLiteral("<CodiceProgetto>") + progetto + QStringLiteral("</CodiceProgetto>");
    c += QStringLiteral("<SituazioneQXTGrid>") + QString::number(situazioneGriglia) +
         QStringLiteral("</SituazioneQXTGrid>");
    c += QStringLiteral("<CampiRic>");
    for (const CampoRicerca& f : campi)
        c += QStringLiteral("<CampoRic><Nome>") + f.Nome + QStringLiteral("</Nome><Etichetta>") +
             f.Etichetta + QStringLiteral("</Etichetta></CampoRic>");
    c += QStringLiteral("</CampiRic>");
    c += QStringLiteral("<FocusIniziale>") + focus + QStringLiteral("</FocusIniziale>");
    c += QStringLiteral("<CampiRitorno><CampoRitorno>") + ritorno +
         QStringLiteral("</CampoRitorno></CampiRitorno>");
    // With no value to start from, the whole PosizionaCampo element is left out. RicercaClienti
    // with an empty code sends none; with code 42 it sends NomeCampo CODICE and ValoreCampo 42.
    if (!valorePosizione.isEmpty())
        c += QStringLiteral("<PosizionaCampo><Campo><NomeCampo>") + campoPosizione +
             QStringLiteral("</NomeCampo><ValoreCampo>") + valorePosizione +
             QStringLiteral("</ValoreCampo></Campo></PosizionaCampo>");
    c += QStringLiteral("</QXTForm>");
    return c;
}

} // namespace lanci

// The context is borrowed and must not be null. This class never deletes it, while the lock
// transaction belongs to this object.
TDataModuleVerdixLanci::TDataModuleVerdixLanci(QObject* owner, TTabXForm* contesto)
    : QObject(owner), TransactionLockVerdixLanci(new TIBTransaction), contesto_(contesto) {
    contesto_->CopiaParametriUtente({{"Archivio", "Archivio"},
                                     {"BinDir", "Directory bin"},
                                     {"TabTempDir", "Directory tabelle temporanee"}});
    if (!contesto_->IBDatabase1->Connected())
        contesto_->ConnettiArchivio();

    // Tested again because the connection may still be missing here. In that case the lock
    // transaction is not started and the codes keep the 0 of their declarations.
    if (contesto_->IBDatabase1->Connected()) {
        if (TransactionLockVerdixLanci->InTransaction())
            TransactionLockVerdixLanci->Rollback();
        TransactionLockVerdixLanci->SetDefaultDatabase(contesto_->IBDatabase1);
        // Concurrency gives the transaction a snapshot; nowait makes a conflicting update fail at
        // once instead of waiting for the other connection to finish. The parameters are read when
        // the transaction starts, so they are set before it.
        TransactionLockVerdixLanci->Params = {QStringLiteral("isc_tpb_concurrency"),
                                              QStringLiteral("isc_tpb_nowait")};
        TransactionLockVerdixLanci->StartTransaction();
        CodiceProgettoLanci = kProgetto;
        int* situazioni[] = {&Situazione1, &Situazione2, &Situazione3, &Situazione4, &Situazione5,
                             &Situazione6, &Situazione7, &Situazione8, &Situazione9, &Situazione10};
        // Situazione1 becomes 1 and Situazione10 becomes 10. The launch window uses the first two
        // for its position and its grid; the lookups below write 3 to 10 as literals, in pairs of
        // form and grid, so a change here must be repeated there.
        for (int i = 0; i < 10; ++i)
            *situazioni[i] = i + 1;
    }
}

// Must run while the context still exists, since the transaction works on its connection. The
// windows therefore delete this object before the context.
TDataModuleVerdixLanci::~TDataModuleVerdixLanci() {
    delete TransactionLockVerdixLanci;
}

// Either mode first rolls back the lock transaction, dropping the lock of an earlier probe, and
// starts a fresh one. After a successful probe the row stays locked until the next call, so a
// caller that only wants to test follows it with CheckVerdixLanci(QString(), false), as the launch
// window does.
bool TDataModuleVerdixLanci::CheckVerdixLanci(const QString& id, bool blocca) {
    try {
        if (TransactionLockVerdixLanci->InTransaction())
            TransactionLockVerdixLanci->Rollback();
        TransactionLockVerdixLanci->StartTransaction();
        if (!blocca)
            return true;
        // The key goes into the statement as a number; anything else cannot name a launch.
        if (!formats::TryStrToInt64(id))
            return false;
        TIBSQL probe;
        probe.Database = contesto_->IBDatabase1;
        probe.Transaction = TransactionLockVerdixLanci;
        // The key is already part of the text, so the statement is not scanned for parameters.
        probe.ParamCheck = false;
        probe.SQL = lanci::SqlProvaDisponibilita(id);
        probe.ExecQuery();
        return true;
    } catch (const std::exception&) {
        // A lost connection or a failed start gives the same false as a row held by someone else;
        // the caller cannot tell them apart.
        return false;
    }
}

int TDataModuleVerdixLanci::TipoOperativitaVerdixLanci() {
    const QString v = contesto_->ValoreTabX(QStringLiteral("TIPO_OPERATIVITA_VERDIX_LANCI"), false);
    // Empty or non-numeric text counts as 0, and a number other than 0 gives 1: "0" and "abc"
    // return 0, "1" and "7" return 1.
    const auto n = formats::TryStrToInt(v);
    return n && *n != 0 ? 1 : 0;
}

// A missing library or function is told to the user and then looks to the caller like a lookup
// closed without a choice: empty text in both cases.
QString TDataModuleVerdixLanci::RicercaQXTForm(const QString& comando) {
    QString risultato;
    auto lib = TLibrary::Load(QStringLiteral("OrtisF.dll"));
    if (!lib) {
        Avviso(QStringLiteral("Attenzione: file \"OrtisF.dll\" mancante"));
        return risultato;
    }
    auto f = lib->Function<ShowQXTRicercheFormY_t>("ShowQXTRicercheFormY");
    if (!f) {
        Avviso(QStringLiteral(
            "Attenzione: funzione \"ShowQXTRicercheFormY\" non trovata nel file \"OrtisF.dll\""));
        return risultato;
    }
    // Kept in a named variable so that the bytes passed by constData() stay alive for the whole
    // call.
    const QByteArray testo = formats::ToWin1252(comando);
    char16_t* scelto = nullptr;
    try {
        f(contesto_->NumUser, 0, testo.constData(), &scelto);
    } catch (...) {
        // A failing lookup is a lookup without a choice.
    }
    if (scelto) {
        const QString valore = QString::fromUtf16(scelto);
        // The library's buffer is now ours to release, and std::free requires that it came from
        // the matching malloc. The text was copied into valore just above, so it outlives the
        // buffer.
        std::free(scelto);
        // The trip to code page 1252 and back limits the result to characters that page can hold,
        // the same limit the command text has.
        if (!valore.isEmpty())
            risultato = formats::FromWin1252(formats::ToWin1252(valore));
    }
    return risultato;
}

QString TDataModuleVerdixLanci::RicercaClienti(const QString& codice) {
    return RicercaQXTForm(lanci::ComandoRicerca(
        QStringLiteral("CLIENTI"), 3, 4,
        {{QStringLiteral("CODICE"), QStringLiteral("Codice")},
         {QStringLiteral("RAGSOC"), QStringLiteral("Rag. Soc.")}},
        QStringLiteral("CODICE"), QStringLiteral("CODICE"), QStringLiteral("CODICE"), codice));
}

// The user types code and extension, but the lookup is positioned on, and returns, the article's
// ID. A first query therefore turns the typed pair into an ID; the block around it ends the
// statement before the lookup window opens.
QString TDataModuleVerdixLanci::RicercaAnaMag(const QString& codice, const QString& estensione) {
    QString inizio;
    if (!codice.isEmpty()) {
        TIBSQL s;
        s.Database = contesto_->IBDatabase1;
        s.Transaction = contesto_->IBTransaction1;
        // The typed code and extension are bound, not pasted into the statement.
        const lanci::Istruzione lettura = lanci::LetturaIdArticolo(codice, estensione);
        s.SQL = lettura.Righe;
        for (const auto& [nome, valore] : lettura.Parametri)
            s.Params().Set(nome, valore);
        s.ExecQuery();
        // An article that is not found leaves inizio empty, so the lookup opens without a starting
        // row instead of failing.
        if (!s.Eof())
            inizio = s.AsString(QStringLiteral("ID"));
    }
    return RicercaQXTForm(lanci::ComandoRicerca(
        QStringLiteral("ANAMAG"), 5, 6,
        {{QStringLiteral("ID"), QStringLiteral("ID")},
         {QStringLiteral("CODICE"), QStringLiteral("Codice")},
         {QStringLiteral("ESTENSIONE"), QStringLiteral("Estensione")},
         {QStringLiteral("CODICE2"), QStringLiteral("EAN")},
         {QStringLiteral("DESCRIZIONE1"), QStringLiteral("Descrizione")}},
        QStringLiteral("CODICE"), QStringLiteral("ID"), QStringLiteral("ID"), inizio));
}

// Searching starts in the name column, while positioning and the returned value use the ID.
QString TDataModuleVerdixLanci::RicercaRicetta(const QString& id) {
    return RicercaQXTForm(lanci::ComandoRicerca(
        QStringLiteral("VERDIXRICETTE"), 7, 8,
        {{QStringLiteral("ID"), QStringLiteral("ID")},
         {QStringLiteral("NOME_RICETTA"), QStringLiteral("Nome")}},
        QStringLiteral("NOME_RICETTA"), QStringLiteral("ID"), QStringLiteral("ID"), id));
}

QString TDataModuleVerdixLanci::RicercaOrdC(const QString& id) {
    return RicercaQXTForm(lanci::ComandoRicerca(
        QStringLiteral("ORDC"), 9, 10,
        {{QStringLiteral("ID"), QStringLiteral("ID")},
         {QStringLiteral("LINEA"), QStringLiteral("Linea")},
         {QStringLiteral("DATADOCUMENTO"), QStringLiteral("Data")},
         {QStringLiteral("NDOCUMENTO"), QStringLiteral("Numero")}},
        QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("ID"), id));
}
