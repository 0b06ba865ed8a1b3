#include "DatabaseLocation.h"

#include "FormHelpers.h"
#include "IBX.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kSezione = QStringLiteral("CONFIG");

// "dati.ini" beside the database; an existing file whose name differs only in letter case (as
// written on other systems, "Dati.ini") is the same file.
QString FileDatiIni(const QString& directory) {
    const QString dir = paths::ToNative(directory);
    QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QString exact = d.filePath(QStringLiteral("dati.ini"));
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList found =
        d.entryList({QStringLiteral("dati.ini")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : found)
        if (f.compare(QStringLiteral("dati.ini"), Qt::CaseInsensitive) == 0)
            return d.filePath(f);
    return exact;
}

bool IsSeparatore(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool FinisceConSeparatore(const QString& s) {
    return !s.isEmpty() && IsSeparatore(s.back());
}

// A directory ready for a file name to be appended: the file name follows a separator, or the
// colon of "server:" or of a drive.
QString ConSeparatore(const QString& dir) {
    if (dir.isEmpty() || FinisceConSeparatore(dir) || dir.endsWith(QLatin1Char(':')))
        return dir;
    return dir + QLatin1Char('\\');
}

// "server:path" or "server/port:path": a colon after more than one character (a drive letter has
// one), in a path that does not begin with a separator.
bool NomeDiServer(const QString& path) {
    return !path.isEmpty() && !IsSeparatore(path.front()) && path.indexOf(QLatin1Char(':')) > 1;
}

// A directory on a share: two backslashes anywhere, or "//" at the start (the same written with
// forward slashes).
bool PercorsoDiRete(const QString& directory) {
    return directory.contains(QStringLiteral("\\\\")) || directory.startsWith(QStringLiteral("//"));
}

QStringList ParametriConnessione(const QString& utente, const QString& pwd) {
    return {QStringLiteral("user_name=") + utente, QStringLiteral("password=") + pwd};
}

void Messaggio(const QString& testo) {
    ShowMessage(MsgType::Plain, testo, MsgButtons::Ok);
}

} // namespace

QString NomeConnessione(const QString& path, const QString& server, const QString& driveLetter) {
    if (server.isEmpty() && NomeDiServer(path)) {
        // Already on a server. A path of a server of this kind ("/srv/dati\archivio.fdb", as a
        // directory and a file name are put together) takes its native separators; a drive
        // path or an alias goes as it is.
        const qsizetype dueP = path.indexOf(QLatin1Char(':'));
        const QString resto = path.mid(dueP + 1);
        if (!resto.startsWith(QLatin1Char('/')))
            return path;
        return path.left(dueP + 1) + paths::ToNative(resto);
    }
    if (server.isEmpty())
        return paths::ToNative(path);
    QString p = path;
    // The drive letter takes the place of the path's own letter (C:\Dati -> D:\Dati); a path
    // without a drive letter has nothing to replace.
    if (paths::HasDriveLetter(p)) {
        if (!driveLetter.isEmpty())
            p.replace(0, 1, driveLetter);
    } else if (!p.contains(QLatin1Char(':'))) {
        p = paths::ToNative(p);
    }
    return server + QLatin1Char(':') + p;
}

namespace {

enum class Tentativo {
    Aperto,      // connected, or created and connected
    NonRiuscito, // neither connected nor created: the caller may try elsewhere
    Rifiutato,   // a local file is there and cannot be opened: reported, nothing else to try
};

// One attempt (see ConnettiConCredenziali). A database file of this machine that exists (or a
// directory in its place) and cannot be opened is not created again nor looked for elsewhere:
// the reason is the server's, and the user is told it.
Tentativo Tenta(TIBDatabase& conn, const QString& path, const QString& server,
                const QString& password, const QString& user, const QString& driveLetter) {
    const QString utente = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    // The administrator password is read where it is needed and never shown or logged.
    const QString pwd = password.isEmpty() ? paths::AdminPassword() : password;
    try {
        conn.Close();
    } catch (const std::exception&) {
        // A connection that cannot be detached cleanly cannot be reused for this attempt.
    }
    if (conn.Connected())
        return Tentativo::NonRiuscito;
    conn.LoginPrompt = false;
    conn.Params = ParametriConnessione(utente, pwd);
    conn.DatabaseName = NomeConnessione(path, server, driveLetter);
    QString motivo;
    try {
        conn.Open();
        return Tentativo::Aperto;
    } catch (const std::exception& e) {
        motivo = ErrorText(e);
    }
    // A name without a server is a file of this machine, opened embedded: when it is there, its
    // creation could only fail or, worse, hide why it cannot be opened (another program holding
    // it, a file that is not a database, a folder of that name).
    if (!NomeDiServer(conn.DatabaseName) && QFileInfo::exists(conn.DatabaseName)) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile aprire il database ") + conn.DatabaseName +
                        QStringLiteral(": il file esiste ma non può essere aperto") +
                        QLatin1Char('\r') + motivo,
                    MsgButtons::Ok);
        return Tentativo::Rifiutato;
    }
    // Any other failure: the database is created at the same place.
    conn.Params =
        QStringList{QStringLiteral("USER \"%1\"").arg(utente),
                    QStringLiteral("PASSWORD \"%1\"").arg(pwd), QStringLiteral("PAGE_SIZE 4096")};
    conn.SQLDialect = 3;
    bool creato = false;
    try {
        conn.CreateDatabase();
        creato = true;
    } catch (const std::exception&) {
    }
    // From now on the connection parameters are the normal ones again, so that a later
    // reconnection of the same component attaches instead of creating.
    conn.Params = ParametriConnessione(utente, pwd);
    if (creato)
        Messaggio(QStringLiteral("Effettuata creazione data base"));
    return creato ? Tentativo::Aperto : Tentativo::NonRiuscito;
}

} // namespace

bool ConnettiConCredenziali(TIBDatabase& conn, const QString& path, const QString& server,
                            QWidget* owner, const QString& password, const QString& user,
                            const QString& driveLetter) {
    Q_UNUSED(owner);
    return Tenta(conn, path, server, password, user, driveLetter) == Tentativo::Aperto;
}

PercorsoUNC TraduciPercorsoUNC(const QString& directory, const QString& serverPath) {
    PercorsoUNC r;
    // "\\server\share\..." ends the server name at a backslash only, so that "host/port" stays
    // one name; "//server/share/..." ends it at the first separator. The share ends at either.
    const bool barre = directory.startsWith(QStringLiteral("//"));
    QString resto = directory.mid(2);
    int i = -1;
    for (int k = 0; k < resto.size(); ++k) {
        if (resto[k] == QLatin1Char('\\') || (barre && resto[k] == QLatin1Char('/'))) {
            i = k;
            break;
        }
    }
    const QString server = i < 0 ? resto : resto.left(i);
    resto = i < 0 ? QString() : resto.mid(i + 1);
    int k = 0;
    while (k < resto.size() && !IsSeparatore(resto[k]))
        ++k;
    const QString share = resto.left(k);
    if (share.size() < 2) {
        // A drive shared as such: \\SRV\C\Dati\ is SRV:C:\Dati\ on the server.
        QString p = resto;
        p.insert(k, QLatin1Char(':'));
        r.Percorso = server + QLatin1Char(':') + p;
        return r;
    }
    r.ConNome = true;
    if (!serverPath.isEmpty()) {
        r.Percorso = server + QLatin1Char(':') + serverPath;
        return r;
    }
    Messaggio(
        QStringLiteral("Attenzione: il disco con gli archivi è stato condiviso in rete con "
                       "un nome - ") +
        share +
        QStringLiteral(" - e non con la lettera che lo identifica. Si consiglia di correggere "
                       "la condivisione oppure ") +
        QStringLiteral("di correggere manualmente la sezione Percorso Nel Server nel file "
                       "Dati.ini accanto al database"));
    r.Fallito = true;
    return r;
}

DatiServer ChiediServer(const QString& directory, QWidget* owner) {
    const QString file = FileDatiIni(directory);
    DatiServer d;
    {
        const IniFile ini(file);
        d.NomeServer = ini.ReadString(kSezione, QStringLiteral("Nome Server"));
        d.LetteraDisco = ini.ReadString(kSezione, QStringLiteral("Lettera Disco Server"));
    }
    if (!d.NomeServer.isEmpty())
        return d;
    Messaggio(QStringLiteral("Non trovato dati.ini"));
    TPuxIn2Form form(owner);
    form.setWindowTitle(QStringLiteral("Non trovato dati.ini"));
    form.Label1->setText(QStringLiteral("Inserire il nome del computer e la lettera della sua") +
                         QLatin1Char('\n') +
                         QStringLiteral("unità disco dove risulta ospitato (o sarà ospitato) il "
                                        "database"));
    form.Label1->move(form.Label1->x(), form.Label1->y() - 10);
    form.setFont(QFont(QStringLiteral("Arial"), 8, QFont::Normal));
    form.Label1->adjustSize();
    form.Edit1->clear();
    ShowModal(&form);
    if (form.Esito == 1) {
        d.NomeServer = form.Edit1->text();
        d.LetteraDisco = form.Edit2->text();
        IniFile ini(file);
        ini.WriteString(kSezione, QStringLiteral("Nome Server"), d.NomeServer);
        if (!d.LetteraDisco.isEmpty())
            ini.WriteString(kSezione, QStringLiteral("Lettera Disco Server"), d.LetteraDisco);
    }
    return d;
}

bool ApriOCreaDatabase(TIBDatabase& conn, const QString& directory, const QString& fileName,
                       QWidget* owner, const QString& password, const QString& user) {
    const QString file = fileName.isEmpty() ? QStringLiteral("archivio.fdb") : fileName;
    QString nomeServer, alias, percorsoDatabase, percorsoNelServer;
    {
        const IniFile ini(FileDatiIni(directory));
        nomeServer = ini.ReadString(kSezione, QStringLiteral("Nome Server"));
        alias = ini.ReadString(kSezione, QStringLiteral("Alias"));
        percorsoDatabase = ini.ReadString(kSezione, QStringLiteral("PercorsoDatabase"));
        percorsoNelServer = ini.ReadString(kSezione, QStringLiteral("Percorso Nel Server"));
    }

    // An alias that cannot be reached leaves the other ways open; a file of this machine that
    // is there and cannot be opened ends the routine (the user has been told why).
    if (!nomeServer.isEmpty() && !alias.isEmpty()) {
        const Tentativo t = Tenta(conn, alias, nomeServer, password, user, QString());
        if (t != Tentativo::NonRiuscito)
            return t == Tentativo::Aperto;
    }

    if (!percorsoDatabase.isEmpty()) {
        // The network path below the server name (\\SRV\percorso\file) is reached through the
        // server itself, which sees the same directory as "percorso".
        QString percorso = percorsoDatabase;
        if (!FinisceConSeparatore(percorso))
            percorso += QLatin1Char('\\');
        return Tenta(conn, percorso + file, nomeServer, password, user, QString()) ==
               Tentativo::Aperto;
    }

    QString percorso = directory;
    PercorsoUNC unc;
    if (PercorsoDiRete(directory)) {
        unc = TraduciPercorsoUNC(directory, percorsoNelServer);
        percorso = unc.Percorso;
    }
    percorso = ConSeparatore(percorso);
    Tentativo t = Tentativo::NonRiuscito;
    if (!unc.Fallito)
        t = Tenta(conn, percorso + file, QString(), password, user, QString());
    if (t != Tentativo::NonRiuscito)
        return t == Tentativo::Aperto;
    if (unc.ConNome && !unc.Fallito) {
        Messaggio(QStringLiteral("Errore: nonostante le configurazioni, il particolare percorso di "
                                 "rete sta rendendo impossibile l'attivazione del database"));
        return false;
    }
    if (unc.Fallito)
        return false;
    const DatiServer s = ChiediServer(directory, owner);
    if (s.NomeServer.isEmpty()) {
        Messaggio(QStringLiteral("Apertura / creazione del database non riuscita!"));
        return false;
    }
    return Tenta(conn, percorso + file, s.NomeServer, password, user, s.LetteraDisco) ==
           Tentativo::Aperto;
}

TPuxIn2Form::TPuxIn2Form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PuxIn2Form"));
    setWindowTitle(QStringLiteral("Dialog"));
    setFixedSize(384, 150);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 368, 98);
    Label1 = new QLabel(QStringLiteral("Inserisci data e numero:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(24, 28);
    Label1->adjustSize();
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(24, 68, 161, 24);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(200, 68, 161, 24);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setGeometry(220, 116, 75, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(301, 116, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        Esito = 1;
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        Esito = 2;
        reject();
    });
}

void TPuxIn2Form::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CenterOnScreen(this);
    Edit1->setFocus();
}

bool NomeSuServer(const QString& nome) {
    const int dueP = int(nome.indexOf(QLatin1Char(':')));
    return dueP > 1 && !nome.startsWith(QLatin1Char('/')) && !nome.startsWith(QLatin1Char('\\'));
}
