/*
 * Asks for a user and a password, and ends as accepted only after the password check has passed.
 * The constructor fills the list from the user database under home_; accept() checks the choice
 * and then stores the user's row in user_, which the caller takes after the dialog has closed. A
 * refused password leaves the dialog open for another try.
 */
#include "LoginDialog.h"

#include "MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const QString& home, QWidget* parent) : QDialog(parent), home_(home) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Verdix Lanci - Accesso"));

    ComboUtente = new QComboBox(this);
    ComboUtente->setObjectName(QStringLiteral("ComboUtente"));
    for (const hostcore::UserRow& u : hostcore::ListUsers(home_))
        ComboUtente->addItem(u.name);
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    // The & gives Alt+U and Alt+P, which move to the field because addRow makes it the label's
    // buddy.
    form->addRow(QStringLiteral("&Utente:"), ComboUtente);
    form->addRow(QStringLiteral("&Password:"), EditPassword);

    auto* buttons = new QDialogButtonBox(this);
    ButtonOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonAnnulla = buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    ButtonAnnulla->setObjectName(QStringLiteral("ButtonAnnulla"));
    // With an empty user list there is nobody to log in, so only Annulla is left.
    ButtonOK->setEnabled(ComboUtente->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
    EditPassword->setFocus();
}

void LoginDialog::accept() {
    const QString name = ComboUtente->currentText();
    // The index is -1 when nothing is selected; testing it first keeps CheckPassword from being
    // called for no user.
    if (ComboUtente->currentIndex() < 0 ||
        !hostcore::CheckPassword(home_, name, EditPassword->text())) {
        ShowMessage(MsgType::Warning, PasswordErrataText, MsgButtons::Ok, this);
        EditPassword->clear();
        EditPassword->setFocus();
        return;
    }
    user_ = hostcore::UserByName(home_, name);
    if (!user_) // removed since the list was read
        return;
    // Reached only with user_ filled, so a caller that sees Accepted can read the row.
    QDialog::accept();
}
