/*
 * Shows a small modal menu and runs the operation picked there on the query builder's window. The
 * menu gets the builder's two flags by value when it is made, and each button hands Scegli a
 * command together with a refusal text. A refusal that is not empty is shown and the menu stays
 * open; otherwise the command is stored and the menu closes. ElabAvanzate copies the command out,
 * lets the menu be destroyed, and only then starts the operation, so a dialog opened by that
 * operation does not sit on top of the menu.
 */
#include "ElabAvanzate.h"

#include "BloccaQuery.h"
#include "CampiVisibili.h"
#include "DialoghiQuery.h"
#include "FormHelpers.h"
#include "IBLquery.h"
#include "MessageBox.h"
#include "ModelloQuery.h"
#include "QueryAffiancate.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace query {

// A const object at namespace scope is local to its unit by default. The extern declarations in
// the included header are what make these strings visible to other units.
const QString kComandoCampiVisibili = QStringLiteral("CampiVisibili");
const QString kComandoBloccaQuery = QStringLiteral("BloccaQuery");
const QString kComandoQueryAffiancata = QStringLiteral("QueryAffiancata");
const QString kComandoTogliQueryAffiancata = QStringLiteral("TogliQueryAffiancata");
const QString kComandoPassaSuccessiva = QStringLiteral("PassaSuccessiva");

const QString kQueryAffiancataRifiuto =
    QStringLiteral("Attenzione: operazione non possibile, la Query è affiancata!");
const QString kQueryNonBloccata =
    QStringLiteral("Attenzione: operazione non possibile, la Query deve essere bloccata!");
const QString kQuerySenzaAffiancamento = QStringLiteral(
    "Attenzione: operazione non possibile, la Query deve avere almeno un affiancamento!");
const QString kQueryNonSuccessiva =
    QStringLiteral("Attenzione: operazione non possibile, la Query non è successiva!");
const QString kNessunaQuerySuccessiva =
    QStringLiteral("Attenzione: operazione non possibile, nessuna query successiva presente!");
const QString kSoloArchivioStorico =
    QStringLiteral("Operazione possibile solo in modalità Archivio Storico");

} // namespace query

namespace {

QPushButton* Voce(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // A push button inside a QDialog is auto-default, so Enter could press one. With this off,
    // Enter alone starts no operation.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TElabAvanForm::TElabAvanForm(bool bloccata, bool affiancata, const QString& ditta, QWidget* parent)
    : QDialog(parent), bloccata_(bloccata), affiancata_(affiancata) {
    setObjectName(QStringLiteral("ElabAvanForm"));
    setWindowTitle(QStringLiteral("Elaborazioni avanzate - Ditta: ") + ditta);
    setFont(query::CarattereDialogo(parent));
    ButtonCampiVisibili = Voce(this, "ButtonCampiVisibili", QStringLiteral("&Campi visibili"));
    ButtonBloccaQuery = Voce(this, "ButtonBloccaQuery", QStringLiteral("&Blocca Query"));
    // Created without a caption; ElabAvanzate sets the text before the menu is shown.
    ButtonQueryAffiancata = Voce(this, "ButtonQueryAffiancata", QString());
    ButtonTogliQueryAffiancata =
        Voce(this, "ButtonTogliQueryAffiancata", QStringLiteral("&Togli query affiancata"));
    ButtonPassaPrecedente =
        Voce(this, "ButtonPassaPrecedente", QStringLiteral("Passa a query &precedente"));
    ButtonPassaSuccessiva =
        Voce(this, "ButtonPassaSuccessiva", QStringLiteral("Passa a query &successiva"));
    ButtonEliminaSuccessiva =
        Voce(this, "ButtonEliminaSuccessiva", QStringLiteral("&Elimina query successiva"));
    ButtonChiudi = Voce(this, "ButtonChiudi", QStringLiteral("Ch&iudi"));

    auto* layout = new QVBoxLayout(this);
    for (QPushButton* b :
         {ButtonCampiVisibili, ButtonBloccaQuery, ButtonQueryAffiancata, ButtonTogliQueryAffiancata,
          ButtonPassaPrecedente, ButtonPassaSuccessiva, ButtonEliminaSuccessiva, ButtonChiudi})
        layout->addWidget(b);

    // The flags decide what each button does. With a locked query that has no side-by-side block
    // (true, false), the lock and the side-by-side commands go through, while the visible fields
    // and the removal of a block are refused.
    connect(ButtonCampiVisibili, &QPushButton::clicked, this, [this] {
        Scegli(query::kComandoCampiVisibili, bloccata_ ? query::kQueryBloccata : QString());
    });
    connect(ButtonBloccaQuery, &QPushButton::clicked, this, [this] {
        Scegli(query::kComandoBloccaQuery,
               affiancata_ ? query::kQueryAffiancataRifiuto : QString());
    });
    connect(ButtonQueryAffiancata, &QPushButton::clicked, this, [this] {
        Scegli(query::kComandoQueryAffiancata, bloccata_ ? QString() : query::kQueryNonBloccata);
    });
    connect(ButtonTogliQueryAffiancata, &QPushButton::clicked, this, [this] {
        Scegli(query::kComandoTogliQueryAffiancata,
               affiancata_ ? QString() : query::kQuerySenzaAffiancamento);
    });
    // The refusal is a fixed text, so the empty command beside it is not stored and the menu stays
    // open.
    connect(ButtonPassaPrecedente, &QPushButton::clicked, this,
            [this] { Scegli(QString(), query::kQueryNonSuccessiva); });
    // Has no check here: the menu closes with the command, and ElabAvanzate answers it with a
    // message.
    connect(ButtonPassaSuccessiva, &QPushButton::clicked, this,
            [this] { Scegli(query::kComandoPassaSuccessiva, QString()); });
    connect(ButtonEliminaSuccessiva, &QPushButton::clicked, this,
            [this] { Scegli(QString(), query::kNessunaQuerySuccessiva); });
    // The result 2 differs from Accepted (1), so ElabAvanzate leaves its command empty, as it does
    // after Escape.
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] {
        Comando.clear();
        done(2);
    });
}

void TElabAvanForm::Scegli(const QString& comando, const QString& rifiuto) {
    if (!rifiuto.isEmpty()) {
        ShowMessage(MsgType::Warning, rifiuto, MsgButtons::Ok, this);
        return;
    }
    // Stored before accept, because the caller reads Comando as soon as the modal loop returns.
    Comando = comando;
    accept();
}

void ElabAvanzate(TIBLQueryForm& f) {
    // Lives outside the block, since the menu and its Comando are gone at the closing brace.
    QString comando;
    {
        TElabAvanForm menu(f.QueryBloccata, f.QueryAffiancata, f.Ditta, &f);
        menu.ButtonQueryAffiancata->setText(QStringLiteral("Affiancamento tramite UNION"));
        if (ShowModal(&menu) == QDialog::Accepted)
            comando = menu.Comando;
    }
    // An empty command equals none of the names, so closing the menu without a choice changes
    // nothing.
    if (comando == query::kComandoCampiVisibili)
        CampiVisibili(f);
    else if (comando == query::kComandoBloccaQuery)
        BloccaQuery(f);
    else if (comando == query::kComandoQueryAffiancata)
        AggiungiUnioneQuery(f);
    else if (comando == query::kComandoTogliQueryAffiancata)
        EliminaUltimaQueryAffiancata(f);
    else if (comando == query::kComandoPassaSuccessiva)
        ShowMessage(MsgType::Information, query::kSoloArchivioStorico, MsgButtons::Ok, &f);
}
