// verdix-host: the host program.
//
//   verdix-host init DIR [--demo [--launches N]]
//       sets up DIR as a base directory (user/user.fdb, Grafica); with --demo also the demo
//       company "DEMO" with N launches (default 400). A DIR already set up is left untouched.
//   verdix-host [--home DIR] [--user N] [--open lanci|impo] [--screenshot FILE]
//       opens the main window on the base directory DIR (default: $VERDIX_HOME, else the
//       executable's folder) for user N (default: the first user); --screenshot saves a PNG of
//       the window once it is shown and quits.

#include "HostCore.h"
#include "HostWindow.h"

#include "IBX.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>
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
    std::fputs("usage: verdix-host init DIR [--demo [--launches N]]\n"
               "       verdix-host [--home DIR] [--user N] [--open lanci|impo] "
               "[--screenshot FILE]\n",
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
    QString dir;
    bool demo = false;
    std::optional<int> launches;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--demo")) {
            demo = true;
        } else if (a == QLatin1String("--launches")) {
            if (i + 1 >= args.size() || !(launches = ParseCount(args[++i])))
                return Usage(QStringLiteral("--launches needs a count of 0 or more"));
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
    if (hostcore::InitHome(home, demo, n) == hostcore::InitResult::AlreadyThere) {
        Out(home + QStringLiteral(": already there (") + hostcore::UserDatabasePath(home) +
            QStringLiteral(" exists), nothing changed"));
        return 0;
    }
    Out(home + QStringLiteral(": base directory created with ") + hostcore::UserDatabasePath(home));
    if (demo) {
        Out(QStringLiteral("company %1: archive %2, production %3, %4 launches")
                .arg(hostcore::DemoCompany, hostcore::DemoArchivePath(home),
                     hostcore::DemoProductionPath(home))
                .arg(n));
        Out(QStringLiteral("users: 1 admin, 2 operatore (no password)"));
    }
    Out(QStringLiteral("done in %1 s").arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

int Gui(QApplication& app, const QStringList& args) {
    QString home, open, screenshot;
    int user = 0;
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
            if (*v != QLatin1String("lanci") && *v != QLatin1String("impo"))
                return Usage(QStringLiteral("--open takes lanci or impo"));
            open = *v;
        } else if (a == QLatin1String("--screenshot") && (v = value())) {
            screenshot = *v;
        } else {
            return Usage(QStringLiteral("unexpected argument ") + a);
        }
    }

    // The base directory: --home, else $VERDIX_HOME, else the executable's folder. --home is
    // handed on through the environment, where the module looks for it.
    if (!home.isEmpty())
        qputenv("VERDIX_HOME", QFileInfo(home).absoluteFilePath().toLocal8Bit());
    home = paths::BaseDirectory();
    if (!QFileInfo::exists(hostcore::UserDatabasePath(home))) {
        Err(QStringLiteral("no user database in %1: run verdix-host init %1").arg(home));
        return 1;
    }
    const auto row = hostcore::ReadUser(home, user);
    if (!row) {
        Err(user
                ? QStringLiteral("no user %1 in %2").arg(user).arg(hostcore::UserDatabasePath(home))
                : QStringLiteral("no users in ") + hostcore::UserDatabasePath(home));
        return 1;
    }

    HostWindow window(home, row->name, row->company);
    window.show();
    if (open == QLatin1String("lanci"))
        QTimer::singleShot(0, window.ButtonLanci(), &QPushButton::click);
    else if (open == QLatin1String("impo"))
        QTimer::singleShot(0, window.ButtonImpostazioni(), &QPushButton::click);
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, &app, screenshot] {
            const bool saved = window.grab().save(screenshot, "PNG");
            if (!saved)
                Err(QStringLiteral("cannot write ") + screenshot);
            app.exit(saved ? 0 : 1);
        });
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
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Verdix Lanci"));
        return Gui(app, app.arguments().mid(1));
    } catch (const EIBError& e) {
        Err(e.Message());
    } catch (const std::exception& e) {
        Err(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
