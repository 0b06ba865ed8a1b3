#pragma once
// The host's side of the module: loading libVerdixLanci.so, its two exports, and the openings
// of the module's windows for the logged-in user.

#include "HostCore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class HostWindow;
class QWidget;

namespace hostcore {

// The two functions of the module the host offers.
enum class ModuleFunction { Lanci, Impostazioni };
// The export that opens it: "ShowLanciFormX", "ShowImpoFormX".
const char* ExportName(ModuleFunction f);

inline constexpr const char* ModuleFileName = "libVerdixLanci.so";

// The files tried for the module, in order, for an executable in exeDir: the module beside the
// executable, then in ../lib (as the build lays them out). When neither exists the bare file
// name goes to the dynamic linker's search order.
QStringList ModuleCandidates(const QString& exeDir);

class VerdixModule {
public:
    // Loads the module for an executable in exeDir and resolves both exports. Null when that
    // fails, with the reason in `error` (the places tried and the dynamic linker's message).
    static std::unique_ptr<VerdixModule> Load(const QString& exeDir, QString& error);
    ~VerdixModule(); // unloads
    VerdixModule(const VerdixModule&) = delete;
    VerdixModule& operator=(const VerdixModule&) = delete;

    // Calls the export of f with the user number and the opening number; returns its result.
    int32_t Call(ModuleFunction f, int32_t user, int32_t opening) const;
    // The file that was loaded, as given to the dynamic linker.
    const QString& FileName() const { return fileName_; }

private:
    using Export = int32_t (*)(int32_t, int32_t);
    VerdixModule(void* handle, QString fileName, Export lanci, Export impo);
    void* handle_;
    QString fileName_;
    Export lanci_, impo_;
};

// What one opening did: its number (the ZOVRILOGFUNZ row) and the top-level window the export
// opened, null when it opened none.
struct Opening {
    int number = 0;
    QPointer<QWidget> window;
};

// The logged-in user's session: opens the module's functions for that user.
class HostSession : public QObject {
    Q_OBJECT
public:
    HostSession(const QString& home, const UserRow& user, const VerdixModule& module,
                QObject* parent = nullptr);

    // Records the opening in ZOVRILOGFUNZ and calls the export with the user and the opening
    // number. A failed record is thrown (EIBError) and the export is not called.
    Opening Open(ModuleFunction f);
    // Open for a command of the main window: a failure is told to the user.
    void OpenFromCommand(ModuleFunction f);
    // Connects the main window's two commands to OpenFromCommand.
    void Attach(HostWindow* window);

    const UserRow& User() const { return user_; }
    const Opening& LastOpening() const { return last_; }

private:
    QString home_;
    UserRow user_;
    const VerdixModule& module_;
    Opening last_;
};

} // namespace hostcore
