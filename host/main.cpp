// verdix-host: the host program.
//
//   verdix-host init DIR [--demo [--launches N]] [--server HOST[/PORT]]
//       sets up DIR as a base directory (user/user.fdb, Grafica); with --demo also the demo
//       company "DEMO" with N launches (default 400). A DIR already set up is left untouched.
//       With --server the databases are made in DIR and then reached through the Firebird
//       server HOST (on port PORT) of this machine: a dati.ini beside each names the server, and
//       the archive and production database are named HOST/PORT:/path.
//   verdix-host [--home DIR]
//       the host program on the base directory DIR (default: $VERDIX_HOME, else the
//       executable's folder): the login window, then the main window with the module's commands.
//   verdix-host [--home DIR] --user N [--open lanci|impo] [--screenshot FILE]
//       the main window for user N without the login; --open calls the module's export at once;
//       --screenshot saves a PNG of the window the export opened (else of the main window) once
//       it is shown, and quits.
//   verdix-host [--home DIR] --user N [--open lanci|impo] --drive
//       the same, driven by commands on standard input (Driver.h; verdix-host --help lists them).
//   verdix-host [--home DIR] --user N --open query [--run] [--screenshot FILE | --drive]
//       the launch browser, then the query builder opened from its grid ("Query", F8); --run
//       presses "&Esegui Query" once the builder is shown. Prints "ok open query TIBLQueryForm" or
//       "error open query: REASON"; --screenshot then saves the builder (with its result painted)
//       and quits, --drive lets the script work on the builder.

#include "Driver.h"
#include "HostCore.h"
#include "HostWindow.h"
#include "LoginDialog.h"
#include "Module.h"

#include "IBX.h"
#include "MessageBox.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace {

void Out(const QString& s) {
    std::fputs(qPrintable(s + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void Err(const QString& s) {
    std::fputs(qPrintable(QStringLiteral("verdix-host: ") + s + QLatin1Char('\n')), stderr);
}

constexpr int ExitUsage = 2;

int Usage(const QString& why) {
    if (!why.isEmpty())
        Err(why);
    std::fputs(
        "usage: verdix-host init DIR [--demo [--launches N]] [--server HOST[/PORT]]\n"
        "       verdix-host [--home DIR]\n"
        "       verdix-host [--home DIR] --user N [--open lanci|impo] "
        "[--screenshot FILE | --drive]\n"
        "       verdix-host [--home DIR] --user N --open query [--run] "
        "[--screenshot FILE | --drive]\n"
        "\n"
        "--open query opens the launch browser and then the query builder from its grid\n"
        "(its \"Query\" entry); --run presses \"&Esegui Query\" once the builder is shown;\n"
        "--screenshot saves the builder (its result painted) and quits.\n"
        "\n"
        "--drive reads commands from standard input, one a line, and answers each with one\n"
        "line \"ok COMMAND [RESULT]\" or \"error COMMAND: REASON\" on standard output:\n"
        "  click NAME         click the button NAME (visible and enabled)\n"
        "  set NAME TEXT      type TEXT into the field NAME\n"
        "  get NAME           what NAME shows (a notebook: its current page)\n"
        "  select VALUE       make current the list row whose ID is VALUE\n"
        "  key NAME KEY       press KEY (F5, Ctrl+F, Return) on NAME\n"
        "  answer A [A ...]   answers for the next message boxes: ok cancel yes no\n"
        "                     (default: ok, or yes)\n"
        "  messages           \"message TYPE ANSWER TEXT\" for each box shown since the\n"
        "                     last messages, then \"ok messages N\"\n"
        "  quit               end\n"
        "NAME is an object name, or names joined by / (LanciEditFrame2/EditLotto); line\n"
        "breaks in texts are written \\r. Opening prints \"ok open lanci|impo|query CLASS\"\n"
        "or \"error open ...: REASON\" first.\n",
        stderr);
    return ExitUsage;
}

std::optional<int> ParseCount(const QString& s) {
    bool ok = false;
    const int n = s.toInt(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

int Init(const QStringList& args) {
    QString dir, server;
    bool demo = false;
    std::optional<int> launches;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--demo")) {
            demo = true;
        } else if (a == QLatin1String("--launches")) {
            if (i + 1 >= args.size() || !(launches = ParseCount(args[++i])))
                return Usage(QStringLiteral("--launches needs a count of 0 or more"));
        } else if (a == QLatin1String("--server")) {
            if (i + 1 >= args.size() || !hostcore::ValidServer(server = args[++i]))
                return Usage(QStringLiteral("--server needs HOST or HOST/PORT"));
        } else if (a.startsWith(QLatin1String("--")) || !dir.isEmpty()) {
            return Usage(QStringLiteral("unexpected argument ") + a);
        } else {
            dir = a;
        }
    }
    if (dir.isEmpty())
        return Usage(QStringLiteral("init needs a directory"));
    if (launches && !demo)
        return Usage(QStringLiteral("--launches goes with --demo"));

    const QString home = QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath());
    QElapsedTimer timer;
    timer.start();
    const int n = launches.value_or(hostcore::DefaultDemoLaunches);
    if (hostcore::InitHome(home, demo, n, server) == hostcore::InitResult::AlreadyThere) {
        Out(home + QStringLiteral(": already there (") + hostcore::UserDatabasePath(home) +
            QStringLiteral(" exists), nothing changed"));
        return 0;
    }
    Out(home + QStringLiteral(": base directory created with ") +
        hostcore::ServerName(server, hostcore::UserDatabasePath(home)));
    if (demo) {
        Out(QStringLiteral("company %1: archive %2, production %3, %4 launches")
                .arg(hostcore::DemoCompany,
                     hostcore::ServerName(server, hostcore::DemoArchivePath(home)),
                     hostcore::ServerName(server, hostcore::DemoProductionPath(home)))
                .arg(n));
        Out(QStringLiteral("users: 1 admin, 2 operatore (no password)"));
    }
    if (!server.isEmpty())
        Out(QStringLiteral("the databases are reached through the Firebird server %1, whose "
                           "SYSDBA password is the administrator password setting")
                .arg(server));
    Out(QStringLiteral("done in %1 s").arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

// Lets the window's pending short timers fire (the editor's 200 ms description lookups, which
// stop themselves when they have run), so that the picture shows what the user sees a moment
// after the window opened. Longer timers are not waited for; at most two seconds in all.
void WaitForShortTimers(QPointer<QWidget>& window) {
    constexpr int kShort = 1000;
    QElapsedTimer elapsed;
    elapsed.start();
    while (window && elapsed.elapsed() < 2000) {
        int wait = -1;
        for (const QTimer* t : window->findChildren<QTimer*>())
            if (t->isActive() && t->interval() <= kShort)
                wait = std::max(wait, t->remainingTime());
        if (wait < 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(std::clamp(wait, 1, 20));
    }
    QCoreApplication::processEvents();
}

// Saves a PNG of `target` once it is on the screen and prints "saved FILE: CLASS "TITLE" WxH";
// false when the window closed first or the file could not be written.
bool SaveShot(QWidget* target, const QString& file) {
    QPointer<QWidget> window = target;
    // The platform shows a window asynchronously: give it a bounded number of turns.
    for (int turn = 0; turn < 200 && window; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window && window->isVisible() && window->windowHandle() &&
            window->windowHandle()->isExposed())
            break;
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    WaitForShortTimers(window);
    if (!window) {
        Err(QStringLiteral("the window closed before it could be saved"));
        return false;
    }
    const QPixmap shot = window->grab();
    const bool saved = shot.save(file, "PNG");
    if (saved)
        Out(QStringLiteral("saved %1: %2 \"%3\" %4x%5")
                .arg(file, QLatin1String(window->metaObject()->className()), window->windowTitle())
                .arg(shot.width())
                .arg(shot.height()));
    else
        Err(QStringLiteral("cannot write ") + file);
    return saved;
}

// Saves a PNG of `window` once it is on the screen, then ends the message loop: 0 when saved.
void SaveWhenShown(QApplication& app, QWidget* target, const QString& file) {
    app.exit(SaveShot(target, file) ? 0 : 1);
}

// --open query: the launch browser, then the query builder from its grid's "Query" entry; with
// `run` its "&Esegui Query" pressed. Prints "ok open query CLASS" once the builder is shown (and
// its result painted), or "error open query: REASON". With a screenshot the builder is saved and
// closed and the program ends; with a driver the script works on the builder; otherwise the
// user does.
void OpenQuery(QApplication& app, hostcore::HostSession& session, bool run,
               const QString& screenshot, hostcore::ScriptDriver* driver) {
    auto fail = [&app](const QString& why) {
        Out(QStringLiteral("error open query: ") + hostcore::ScriptDriver::Escape(why));
        app.exit(1);
    };
    hostcore::Opening o;
    try {
        o = session.Open(hostcore::ModuleFunction::Lanci);
    } catch (const EIBError& e) {
        fail(e.Message());
        return;
    }
    if (!o.window) {
        fail(QStringLiteral("no window"));
        return;
    }
    // Nobody is there to answer a box when the program saves a picture or follows a script; the
    // script's driver answers the boxes itself.
    const bool unattended = driver || !screenshot.isEmpty();
    const bool closeBoxes = !driver && !screenshot.isEmpty();
    bool failed = false;
    if (driver)
        driver->KeepOpen(hostcore::QueryBuilderClass);
    QString error;
    const bool opened = hostcore::OpenQueryBuilder(
        o.window,
        [&](QDialog* builder) {
            if (run) {
                const QString why = hostcore::RunQuery(builder, closeBoxes);
                if (!why.isEmpty()) {
                    Out(QStringLiteral("error open query: ") + why);
                    failed = true;
                    if (unattended)
                        builder->reject();
                    return;
                }
            }
            Out(QStringLiteral("ok open query ") +
                QLatin1String(builder->metaObject()->className()));
            if (driver) {
                driver->SetWindow(builder);
                driver->Start();
            } else if (!screenshot.isEmpty()) {
                failed = !SaveShot(builder, screenshot);
                builder->reject();
            }
        },
        closeBoxes, error);
    if (!opened) {
        fail(error);
        return;
    }
    if (failed && unattended) {
        app.exit(1);
        return;
    }
    if (driver)
        driver->SetWindow(o.window); // the script goes on with the browser
    else if (!screenshot.isEmpty())
        app.exit(failed ? 1 : 0);
}

int Gui(QApplication& app, const QStringList& args,
        std::unique_ptr<hostcore::VerdixModule>& module) {
    QString home, open, screenshot;
    int user = 0;
    bool drive = false, run = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        std::optional<QString> v;
        if (a == QLatin1String("--home") && (v = value())) {
            home = *v;
        } else if (a == QLatin1String("--user") && (v = value())) {
            const auto n = ParseCount(*v);
            if (!n || *n == 0)
                return Usage(QStringLiteral("--user needs a user number"));
            user = *n;
        } else if (a == QLatin1String("--open") && (v = value())) {
            if (*v != QLatin1String("lanci") && *v != QLatin1String("impo") &&
                *v != QLatin1String("query"))
                return Usage(QStringLiteral("--open takes lanci, impo or query"));
            open = *v;
        } else if (a == QLatin1String("--screenshot") && (v = value())) {
            screenshot = *v;
        } else if (a == QLatin1String("--drive")) {
            drive = true;
        } else if (a == QLatin1String("--run")) {
            run = true;
        } else {
            return Usage(QStringLiteral("unexpected argument ") + a);
        }
    }
    if (user == 0 && (!open.isEmpty() || !screenshot.isEmpty() || drive))
        return Usage(QStringLiteral("--open, --screenshot and --drive go with --user"));
    if (drive && !screenshot.isEmpty())
        return Usage(QStringLiteral("--drive and --screenshot exclude each other"));
    if (run && open != QLatin1String("query"))
        return Usage(QStringLiteral("--run goes with --open query"));

    // The base directory: --home, else $VERDIX_HOME, else the executable's folder. --home is
    // handed on through the environment, where the module looks for it, before the module is
    // loaded.
    if (!home.isEmpty())
        qputenv("VERDIX_HOME", QFileInfo(home).absoluteFilePath().toLocal8Bit());
    home = paths::BaseDirectory();
    // A user database behind a server is not looked for here: the connection tells.
    if (!hostcore::IsServerName(hostcore::UserDatabaseName(home)) &&
        !QFileInfo::exists(hostcore::UserDatabasePath(home))) {
        Err(QStringLiteral("no user database in %1: run verdix-host init %1").arg(home));
        return 1;
    }
    QString error;
    module = hostcore::VerdixModule::Load(paths::ExecutableDirectory(), error);
    if (!module) {
        Err(error);
        if (open.isEmpty() && screenshot.isEmpty() && !drive) // someone is there to read it
            ShowMessage(MsgType::Error, QStringLiteral("Impossibile caricare il modulo %1\r%2")
                                            .arg(QLatin1String(hostcore::ModuleFileName), error));
        return 1;
    }

    std::optional<hostcore::UserRow> row;
    if (user != 0) {
        row = hostcore::ReadUser(home, user);
        if (!row) {
            Err(QStringLiteral("no user %1 in %2").arg(user).arg(hostcore::UserDatabasePath(home)));
            return 1;
        }
    } else {
        if (hostcore::ListUsers(home).empty()) {
            Err(QStringLiteral("no users in ") + hostcore::UserDatabasePath(home));
            return 1;
        }
        LoginDialog login(home);
        if (login.exec() != QDialog::Accepted)
            return 0;
        row = login.User();
    }

    hostcore::HostSession session(home, *row, *module);
    HostWindow window(home, row->name, row->company);
    session.Attach(&window);
    window.show();
    if (drive) {
        // The driver watches the boxes before anything is opened; its commands start once the
        // opening is done and has been told.
        auto* driver = new hostcore::ScriptDriver(&window);
        QTimer::singleShot(0, &window, [&app, &session, driver, open, run] {
            if (open == QLatin1String("query")) {
                OpenQuery(app, session, run, QString(), driver);
                return;
            }
            if (!open.isEmpty()) {
                const auto f = open == QLatin1String("lanci")
                                   ? hostcore::ModuleFunction::Lanci
                                   : hostcore::ModuleFunction::Impostazioni;
                hostcore::Opening o;
                try {
                    o = session.Open(f);
                } catch (const EIBError& e) {
                    Out(QStringLiteral("error open %1: %2")
                            .arg(open, hostcore::ScriptDriver::Escape(e.Message())));
                    app.exit(1);
                    return;
                }
                if (o.window) {
                    driver->SetWindow(o.window);
                    Out(QStringLiteral("ok open %1 %2")
                            .arg(open, QLatin1String(o.window->metaObject()->className())));
                } else {
                    Out(QStringLiteral("error open %1: no window").arg(open));
                }
            }
            driver->Start();
        });
    } else if (open == QLatin1String("query")) {
        QTimer::singleShot(0, &window, [&app, &session, run, screenshot] {
            OpenQuery(app, session, run, screenshot, nullptr);
        });
    } else if (!open.isEmpty()) {
        const auto f = open == QLatin1String("lanci") ? hostcore::ModuleFunction::Lanci
                                                      : hostcore::ModuleFunction::Impostazioni;
        QTimer::singleShot(0, &window, [&app, &session, &window, f, screenshot] {
            hostcore::Opening o;
            try {
                o = session.Open(f);
            } catch (const EIBError& e) {
                Err(e.Message());
                app.exit(1);
                return;
            }
            if (!screenshot.isEmpty())
                SaveWhenShown(app, o.window ? o.window.data() : &window, screenshot);
        });
    } else if (!screenshot.isEmpty()) {
        QTimer::singleShot(
            0, &window, [&app, &window, screenshot] { SaveWhenShown(app, &window, screenshot); });
    }
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(QString());
        return 0;
    }
    const bool init = argc > 1 && std::strcmp(argv[1], "init") == 0;
    try {
        if (init) {
            QCoreApplication app(argc, argv);
            return Init(app.arguments().mid(2));
        }
        // The module goes after the application object: whatever of it is still open is
        // destroyed with the application, while its code is still there.
        std::unique_ptr<hostcore::VerdixModule> module;
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Verdix Lanci"));
        return Gui(app, app.arguments().mid(1), module);
    } catch (const EIBError& e) {
        Err(e.Message());
    } catch (const std::exception& e) {
        Err(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
