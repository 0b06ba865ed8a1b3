#pragma once
// The launch module's shared non-visual object, one per opening: it loads the module's paths into
// the working context, connects the company archive, and offers the availability probe of a
// launch row, the operating mode, the fixed codes and the lookups.

#include <QObject>
#include <QString>

#include <cstdint>

class TIBTransaction;
class TTabXForm;

class TDataModuleVerdixLanci : public QObject {
    Q_OBJECT
public:
    TDataModuleVerdixLanci(QObject* owner, TTabXForm* contesto);
    ~TDataModuleVerdixLanci() override;

    TTabXForm* Contesto() const { return contesto_; }
    TIBTransaction* TransactionLockVerdixLanci;

    // Fixed codes, set when the archive is connected (0 until then).
    int CodiceProgettoLanci = 0;
    int Situazione1 = 0, Situazione2 = 0, Situazione3 = 0, Situazione4 = 0, Situazione5 = 0,
        Situazione6 = 0, Situazione7 = 0, Situazione8 = 0, Situazione9 = 0, Situazione10 = 0;

    // The availability probe: with blocca, locks the launch row with a no-op update in the lock
    // transaction (false at once when another connection holds it); without, only releases.
    bool CheckVerdixLanci(const QString& id, bool blocca);
    // 0 MASTER, 1 SLAVE.
    int TipoOperativitaVerdixLanci();

    // Runs a lookup through the sibling library; the chosen value, or empty text.
    QString RicercaQXTForm(const QString& comando);
    QString RicercaClienti(const QString& codice);
    QString RicercaAnaMag(const QString& codice, const QString& estensione);
    QString RicercaRicetta(const QString& id);
    QString RicercaOrdC(const QString& id);

private:
    TTabXForm* contesto_;
};

namespace lanci {

struct CampoRicerca {
    QString Nome;
    QString Etichetta;
};

// The "<QXTForm>" command of a lookup, one line of text.
QString ComandoRicerca(const QString& tabella, int situazioneForm, int situazioneGriglia,
                       const QList<CampoRicerca>& campi, const QString& focus,
                       const QString& ritorno, const QString& campoPosizione,
                       const QString& valorePosizione);

} // namespace lanci
