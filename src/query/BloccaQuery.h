#pragma once
// The lock of a query: a marker row "QUERY BLOCCATA" (code 7) appended as the last row of the
// model, whose condition is empty for a simple lock and holds the scrambled key for a key lock.
// A locked query keeps its field selection and structure; a key lock is changed or removed only
// after the same key was accepted again. The lock lives in the model and in the builder's flag
// QueryBloccata, as long as the builder window.
//
// The transitions are plain functions on the model; TBloccaQForm is the dialog that chooses one,
// and BloccaQuery runs it on the builder.
//
// Object names, for tests: "BloccaQForm" with "CheckBoxQueryBloccata", "CheckBoxBloccoConChiave",
// "PanelChiave" ("EditChiave", "ButtonAccettaChiave"), "ButtonOk", "ButtonCancel".

#include "ModelloQuery.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class TIBLQueryForm;

namespace query {

// The lock row's name.
extern const QString kNomeBlocco; // "QUERY BLOCCATA"
// The kinds of lock; none is the empty text.
extern const QString kBloccoSemplice;  // "Semplice"
extern const QString kBloccoConChiave; // "ConChiave"

extern const QString kInserireChiave;        // "Inserire una chiave"
extern const QString kChiaveSeiCaratteri;    // "La chiave inserita deve essere composta da ..."
extern const QString kChiaveCaratteriUguali; // "Impossibile inserire una chiave con tutti ..."
extern const QString kChiaveErrata;          // "Chiave Errata"
extern const QString kNuovaChiaveCorretta;   // "Nuova chiave corretta"
extern const QString kChiaveNonValida;       // "Impossibile proseguire: Chiave non valida"

// The length of a key typed in the dialog.
constexpr int kLunghezzaChiave = 6;

// The two masks that scramble a key: each takes the bits of the byte that the other leaves, so
// that every bit of every character reaches the scrambled text. Stored keys depend on them: they
// never change.
constexpr uint8_t kMascheraPrimo = 0xB4;
constexpr uint8_t kMascheraSecondo = 0x4B;
static_assert((kMascheraPrimo | kMascheraSecondo) == 0xFF, "the masks cover the byte");
static_assert((kMascheraPrimo & kMascheraSecondo) == 0, "the masks do not overlap");

// The scrambled key: one number (0..255) per character, joined by single blanks. Each character
// counts as its Windows-1252 byte (a key that it cannot hold is refused before, by the dialog).
// The first number combines the last character with the first, each further one a character
// with the next: the complement of ((first AND kMascheraPrimo) OR (second AND kMascheraSecondo)).
// Empty for an empty key.
QString CriptaChiave(const QString& chiave);
// Whether `chiave` scrambles into `criptata`.
bool ValidaChiave(const QString& chiave, const QString& criptata);

// The checks of "&Accetta chiave" and of a new key lock: the message of the first one that
// fails (empty key, not six characters, six equal characters), empty when the key passes.
QString ControllaChiave(const QString& chiave);
// Every character of the key is the same one (a key of one character too).
bool CaratteriUguali(const QString& chiave);

// The lock a model carries: its kind and, for a key lock, the stored scrambled key. With
// `bloccata` false the query has no lock, whatever its rows.
struct TStatoBlocco {
    QString Tipo; // "", kBloccoSemplice or kBloccoConChiave
    QString Chiave;
};
TStatoBlocco LeggiBlocco(const TModello& m, bool bloccata);

// The six transitions. Those with a check return false when it fails, and then change nothing.
// none -> Semplice: the lock row with an empty condition.
void MettiBloccoSemplice(TModello& m);
// none -> ConChiave: the key passes ControllaChiave; the lock row holds its scrambled form.
bool MettiBloccoConChiave(TModello& m, const QString& chiave);
// Semplice -> none: every lock row goes.
void TogliBloccoSemplice(TModello& m);
// Semplice -> ConChiave: the key is not empty nor one repeated character (its length is not
// checked); the scrambled key goes into the last row when that is a lock row without a key.
bool TraformaBloccoSemplice(TModello& m, const QString& chiave);
// ConChiave -> Semplice: the key was accepted; the last row's key is removed when it is a lock
// row with one.
bool TraformaBloccoConChiave(TModello& m, bool accettata);
// ConChiave -> none: the key was accepted; every lock row with a key goes.
bool TogliBloccoConChiave(TModello& m, bool accettata);

// The transition from the kind `da` to the kind `a`, with the key typed and whether the stored
// key was accepted: true when it ran (then `bloccata` is the builder's new flag); false when its
// check failed or the kinds are equal, and the model is unchanged.
bool CambiaBlocco(TModello& m, const QString& da, const QString& a, const QString& chiave,
                  bool accettata, bool& bloccata);

} // namespace query

// "Elaborazione Blocco/Sblocco query - Ditta: " + company. OK runs the transition to the kind the
// boxes say and accepts; a failed check says kChiaveNonValida and keeps the dialog open. Cancel
// ends with 2 and changes nothing.
class TBloccaQForm : public QDialog {
    Q_OBJECT
public:
    TBloccaQForm(const query::TModello& modello, bool bloccata, const QString& ditta,
                 QWidget* parent = nullptr);

    // The model and the flag, changed by OK when a transition ran (Eseguita).
    query::TModello Modello;
    bool QueryBloccata = false;
    bool Eseguita = false;

    QCheckBox* CheckBoxQueryBloccata;   // "Query bloccata"
    QCheckBox* CheckBoxBloccoConChiave; // "Blocco con chiave"
    QWidget* PanelChiave;               // "Chiave:"
    QLineEdit* EditChiave;              // at most six characters
    QPushButton* ButtonAccettaChiave;   // "&Accetta chiave"
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    // The kind read from the model when the dialog opened, and whether the typed key was accepted.
    const QString& TipoCorrente() const { return stato_.Tipo; }
    bool ChiaveAccettata() const { return accettata_; }
    // The kind the boxes say.
    QString NuovoTipo() const;

    void QueryBloccataClick();
    void BloccoConChiaveClick();
    void AccettaChiaveClick();
    void OkClick();

private:
    query::TStatoBlocco stato_;
    bool accettata_ = false;
};

// "&Blocca Query": the dialog on the builder's model; a transition that ran writes the model and
// QueryBloccata. The builder then stands on the last model row.
void BloccaQuery(TIBLQueryForm& f);
