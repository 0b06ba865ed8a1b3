/*
 * Loads the module library at run time and calls its two exports on behalf of one user. Load goes
 * through the candidate files and hands out an object only when both exports were found, so Call
 * needs no null check. HostSession::Open registers the opening, passes its number to the export
 * and then finds the new window by comparing the top-level widgets before and after. The session
 * keeps a reference to the module, which must therefore outlive it.
 */
#include "Module.h"

#include "HostWindow.h"
#include "IBX.h"
#include "MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include <dlfcn.h>

namespace hostcore {

const char* ExportName(ModuleFunction f) {
    return f == ModuleFunction::Lanci ? "ShowLanciFormX" : "ShowImpoFormX";
}

QStringList ModuleCandidates(const QString& exeDir) {
    const QDir dir(exeDir);
    const QString name = QLatin1String(ModuleFileName);
    QStringList files;
    // For exeDir /opt/v/bin the files are /opt/v/bin/libVerdixLanci.so and
    // /opt/v/lib/libVerdixLanci.so; when both exist, both are returned in that order.
    for (const QString& f :
         {dir.filePath(name), QDir::cleanPath(dir.filePath(QStringLiteral("../lib/")) + name)})
        if (QFileInfo(f).isFile())
            files << QFileInfo(f).absoluteFilePath();
    if (files.isEmpty())
        files << name;
    return files;
}

VerdixModule::VerdixModule(void* handle, QString fileName, Export lanci, Export impo)
    : handle_(handle), fileName_(std::move(fileName)), lanci_(lanci), impo_(impo) {}

// The handle is never null here, since Load creates the object only after dlopen succeeded.
// Windows whose code lives in the module must be gone before this runs.
VerdixModule::~VerdixModule() {
    ::dlclose(handle_);
}

std::unique_ptr<VerdixModule> VerdixModule::Load(const QString& exeDir, QString& error) {
    QStringList failures;
    for (const QString& file : ModuleCandidates(exeDir)) {
        // RTLD_NOW makes an unresolved function fail here, where the next candidate can still be
        // tried, and not during a later call.
        void* handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Reading dlerror() also clears it, so the text is fetched once and copied.
            const char* why = ::dlerror();
            failures << (why ? QString::fromLocal8Bit(why) : file);
            ::dlerror(); // releases the message kept for this thread
            continue;
        }
        // The order matches the constructor's parameters: index 0 is Lanci, index 1 Impostazioni.
        Export exports[2] = {};
        const ModuleFunction functions[2] = {ModuleFunction::Lanci, ModuleFunction::Impostazioni};
        QStringList missing;
        for (int i = 0; i < 2; ++i) {
            exports[i] = reinterpret_cast<Export>(::dlsym(handle, ExportName(functions[i])));
            if (!exports[i])
                missing << QLatin1String(ExportName(functions[i]));
        }
        if (!missing.isEmpty()) {
            ::dlclose(handle);
            failures << QStringLiteral("%1 has no export %2")
                            .arg(file, missing.join(QStringLiteral(", ")));
            continue;
        }
        error.clear();
        // The constructor is private, so std::make_unique could not call it. The object now owns
        // the handle.
        return std::unique_ptr<VerdixModule>(
            new VerdixModule(handle, file, exports[0], exports[1]));
    }
    const QDir dir(exeDir);
    error = QStringLiteral("cannot load the module %1 (looked in %2, in %3 and in the library "
                           "search path): %4")
                .arg(QLatin1String(ModuleFileName), QDir::cleanPath(dir.absolutePath()),
                     QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../lib"))),
                     failures.join(QStringLiteral("; ")));
    return nullptr;
}

int32_t VerdixModule::Call(ModuleFunction f, int32_t user, int32_t opening) const {
    return (f == ModuleFunction::Lanci ? lanci_ : impo_)(user, opening);
}

HostSession::HostSession(const QString& home, const UserRow& user, const VerdixModule& module,
                         QObject* parent)
    : QObject(parent), home_(home), user_(user), module_(module) {}

Opening HostSession::Open(ModuleFunction f) {
    Opening o;
    // Comes first because the export needs the number. If it throws, last_ still describes the
    // previous opening.
    o.number = RegisterOpening(home_, user_.code, QLatin1String(ExportName(f)));
    // These pointers are compared but never followed, as the export may destroy some of the
    // widgets.
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        before.insert(w);
    module_.Call(f, user_.code, o.number);
    // The window the export opened: a top-level widget that was not there before the call,
    // visible when there are several.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (before.contains(w) || !w->isWindow())
            continue;
        // The first new window is kept until a visible one can replace a hidden one: hidden A,
        // visible B, visible C gives B.
        if (!o.window || (w->isVisible() && !o.window->isVisible()))
            o.window = w;
    }
    last_ = o;
    return o;
}

void HostSession::OpenFromCommand(ModuleFunction f) {
    try {
        Open(f);
    } catch (const EIBError& e) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Errore nella registrazione dell'apertura della funzione\r") +
                        e.Message());
    }
}

void HostSession::Attach(HostWindow* window) {
    // Passing this as the context ends the connection when the session is destroyed, so the lambda
    // cannot run on a dead session.
    connect(window, &HostWindow::LanciRequested, this,
            [this] { OpenFromCommand(ModuleFunction::Lanci); });
    connect(window, &HostWindow::ImpostazioniRequested, this,
            [this] { OpenFromCommand(ModuleFunction::Impostazioni); });
}

} // namespace hostcore
