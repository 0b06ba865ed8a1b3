#pragma once
// "Elab. a&vanzate": the small menu window of the builder's further operations on the model, and
// the builder's action on the command it hands back: the visible-fields dialog (CampiVisibili),
// the query lock (BloccaQuery), the addition and the removal of side-by-side blocks
// (QueryAffiancate). Each button checks the builder's flags first; a refused check says why and
// leaves the menu open.
//
// Object names, for tests: "ElabAvanForm" with "ButtonCampiVisibili", "ButtonBloccaQuery",
// "ButtonQueryAffiancata", "ButtonTogliQueryAffiancata", "ButtonPassaPrecedente",
// "ButtonPassaSuccessiva", "ButtonEliminaSuccessiva", "ButtonChiudi".

#include <QDialog>
#include <QString>

class QPushButton;
class QWidget;
class TIBLQueryForm;

namespace query {

// The commands the menu hands back; empty for none.
extern const QString kComandoCampiVisibili;        // "CampiVisibili"
extern const QString kComandoBloccaQuery;          // "BloccaQuery"
extern const QString kComandoQueryAffiancata;      // "QueryAffiancata"
extern const QString kComandoTogliQueryAffiancata; // "TogliQueryAffiancata"
extern const QString kComandoPassaSuccessiva;      // "PassaSuccessiva"

// The refusals of the menu's buttons.
extern const QString kQueryAffiancataRifiuto;  // "... la Query è affiancata!"
extern const QString kQueryNonBloccata;        // "... la Query deve essere bloccata!"
extern const QString kQuerySenzaAffiancamento; // "... deve avere almeno un affiancamento!"
extern const QString kQueryNonSuccessiva;      // "... la Query non è successiva!"
extern const QString kNessunaQuerySuccessiva;  // "... nessuna query successiva presente!"
// What the builder says to "PassaSuccessiva".
extern const QString kSoloArchivioStorico; // "Operazione possibile solo in modalità ..."

} // namespace query

// "Elaborazioni avanzate - Ditta: " + company, created with the builder's flags. A button whose
// check passes sets Comando and closes the menu with 1; "Ch&iudi" closes it with 2 and no command.
class TElabAvanForm : public QDialog {
    Q_OBJECT
public:
    TElabAvanForm(bool bloccata, bool affiancata, const QString& ditta, QWidget* parent = nullptr);

    QString Comando;

    QPushButton* ButtonCampiVisibili;        // "&Campi visibili"
    QPushButton* ButtonBloccaQuery;          // "&Blocca Query"
    QPushButton* ButtonQueryAffiancata;      // its caption is the builder's
    QPushButton* ButtonTogliQueryAffiancata; // "&Togli query affiancata"
    QPushButton* ButtonPassaPrecedente;      // "Passa a query &precedente"
    QPushButton* ButtonPassaSuccessiva;      // "Passa a query &successiva"
    QPushButton* ButtonEliminaSuccessiva;    // "&Elimina query successiva"
    QPushButton* ButtonChiudi;               // "Ch&iudi"

private:
    // The command when `rifiuto` is empty, else the refusal.
    void Scegli(const QString& comando, const QString& rifiuto);

    bool bloccata_;
    bool affiancata_;
};

// "Elab. a&vanzate" of the builder (its OnElabAvanzate): the menu, then the action on its command.
void ElabAvanzate(TIBLQueryForm& f);
