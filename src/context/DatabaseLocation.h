#pragma once
// Locating, opening and creating a database: the one routine through which every database of the
// module is opened, with the connection file "dati.ini" beside it.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TIBDatabase;

// Result of translating a shared network directory into the server's own path.
struct PercorsoUNC {
    QString Percorso;     // the translated path ("SRV:C:\Dati\")
    bool ConNome = false; // the share has a name instead of a drive letter
    bool Fallito = false; // the translation failed (a message was shown)
};

struct DatiServer {
    QString NomeServer;
    QString LetteraDisco;
};

// Opens the database `fileName` (empty: "archivio.fdb") in `directory` through `dati.ini`,
// creating it where a connection fails. Empty user and password mean SYSDBA and the
// administrator password setting. True when the connection is open at the end.
bool ApriOCreaDatabase(TIBDatabase& conn, const QString& directory, const QString& fileName,
                       QWidget* owner = nullptr, const QString& password = {},
                       const QString& user = {});

// One attempt: connect to `path` (on `server` when given, with the drive letter put in place of the
// path's own), or create the database there when the connection fails. Empty user and password
// mean SYSDBA and the administrator password setting.
bool ConnettiConCredenziali(TIBDatabase& conn, const QString& path, const QString& server,
                            QWidget* owner, const QString& password, const QString& user,
                            const QString& driveLetter);

// A shared network directory ("\\server\share\rest\", or the same with "/") as the server
// sees it: a drive shared as such becomes "server:X:\rest\"; a share with a name becomes
// "server:" + serverPath, or fails with a message when serverPath is empty.
PercorsoUNC TraduciPercorsoUNC(const QString& directory, const QString& serverPath);

// Asks for the server computer and its drive letter when "dati.ini" names no server, and writes
// what was typed into "dati.ini".
DatiServer ChiediServer(const QString& directory, QWidget* owner);

// A database name in server form ("host:/path", "host/3050:alias") names no local file; a drive
// letter ("C:\...") is not a host.
bool NomeSuServer(const QString& nome);

// The name the database layer is given for one attempt. Without a server: the native file path
// (the database is opened embedded), or the path unchanged when it already names a server
// ("SRV:C:\Dati\user.fdb"). With a server: "server:path", where the drive letter takes the place
// of the path's own only when the path has one, and a path without a drive letter is made native.
QString NomeConnessione(const QString& path, const QString& server, const QString& driveLetter);

// The two-field input dialog: fixed size, centred on the screen, controls at fixed places.
// `Esito` is 1 after OK, 2 after Cancel, 0 when closed otherwise.
class TPuxIn2Form : public QDialog {
    Q_OBJECT
public:
    explicit TPuxIn2Form(QWidget* parent = nullptr);

    int Esito = 0;
    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* e) override;
};
