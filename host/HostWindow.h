#pragma once
// The host program's main window: the company in the caption and the two commands that open the
// module's windows ("Lanci", "Impostazioni").

#include <QMainWindow>

class QPushButton;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // home: the base directory (for the window icon); user and company as read at login.
    HostWindow(const QString& home, const QString& userName, const QString& company,
               QWidget* parent = nullptr);

    QPushButton* ButtonLanci() const { return lanci_; }
    QPushButton* ButtonImpostazioni() const { return impostazioni_; }

signals:
    void LanciRequested();
    void ImpostazioniRequested();

private:
    QPushButton* lanci_;
    QPushButton* impostazioni_;
};

// "Verdix Lanci - Utente: <name> - Ditta: <company>".
QString HostWindowCaption(const QString& userName, const QString& company);
