#pragma once
// What the builder's benchmarks share: the clock, the check that stops a run, the draining of
// pending window work between measurements, the watch of a widget's first paint, and the
// builder's own connection to the benchmark archive.

#include "IBX.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <stdexcept>
#include <string>

namespace benchbuilder {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline double Seconds(Instant from, Instant to = Clock::now()) {
    return std::chrono::duration<double>(to - from).count();
}

inline void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// Not timed: what is still pending for any window is done before the next measurement.
inline void Drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Not timed: the window shown at a fixed size and exposed, with nothing left pending.
inline void MostraAllaMisura(QWidget& finestra, int larghezza, int altezza) {
    finestra.resize(larghezza, altezza);
    finestra.show();
    for (int turn = 0; turn < 400; ++turn) {
        QCoreApplication::processEvents();
        if (finestra.windowHandle() && finestra.windowHandle()->isExposed())
            break;
    }
    Drain();
}

// Whether a widget's Paint event has come since it was armed.
class PaintWatch : public QObject {
public:
    void Watch(QWidget* w) {
        w->installEventFilter(this);
        painted_ = false;
    }
    void Arm() { painted_ = false; }
    bool Painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
};

// The builder's own connection to the archive, attached once; a transaction per run with the
// parameters of the launch list's transaction, as the opening gives the builder.
class Connessione {
public:
    explicit Connessione(const QString& path) {
        db.DatabaseName = path;
        db.Params = QStringList{QStringLiteral("user_name=SYSDBA")};
        db.CharacterSet = QStringLiteral("WIN1252");
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        db.Open();
    }
    ~Connessione() {
        try {
            Fine();
            db.Close();
        } catch (...) {
        }
    }
    void Inizio() {
        if (!tr.InTransaction())
            tr.StartTransaction();
    }
    void Fine() {
        if (tr.InTransaction())
            tr.Rollback();
    }
    TIBDatabase db;
    TIBTransaction tr;
};

} // namespace benchbuilder
