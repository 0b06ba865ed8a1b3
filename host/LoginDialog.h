#pragma once
// The login window of the host program: the users of the user database and a password box.

#include "HostCore.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the users of home's user database (a database error is thrown).
    explicit LoginDialog(const QString& home, QWidget* parent = nullptr);

    // "OK": the typed password is checked against the chosen user's; a wrong one is told to
    // the user and the window stays open with the password box emptied.
    void accept() override;

    // The user who logged in, after the dialog was accepted.
    const std::optional<hostcore::UserRow>& User() const { return user_; }

    QComboBox* ComboUtente;
    QLineEdit* EditPassword;
    QPushButton* ButtonOK;
    QPushButton* ButtonAnnulla;

private:
    QString home_;
    std::optional<hostcore::UserRow> user_;
};

// The message of a refused password.
inline const QString PasswordErrataText =
    QStringLiteral("Password errata: controllare la password e riprovare.");
