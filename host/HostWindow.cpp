/*
 * Builds the host's main window: a bold company heading, two command buttons and a status bar with
 * the user's name. The window does none of the commands' work itself: a click leaves it as one of
 * its two signals, and whoever holds the window connects those to an action. The window, heading
 * and buttons carry object names, so they can be found by name.
 */
#include "HostWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

QString HostWindowCaption(const QString& userName, const QString& company) {
    return QStringLiteral("Verdix Lanci - Utente: ") + userName + QStringLiteral(" - Ditta: ") +
           company;
}

HostWindow::HostWindow(const QString& home, const QString& userName, const QString& company,
                       QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(HostWindowCaption(userName, company));
    const QString icon = QDir(home).filePath(QStringLiteral("Grafica/VerdixLanci.ICO"));
    // Without the icon file the window simply keeps the icon it would have had anyway.
    if (QFileInfo::exists(icon))
        setWindowIcon(QIcon(icon));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* heading = new QLabel(QStringLiteral("Ditta: ") + company, central);
    heading->setObjectName(QStringLiteral("LabelDitta"));
    QFont f = heading->font();
    // Scales the label's own font: 10 pt becomes 14 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    heading->setFont(f);
    layout->addWidget(heading);

    auto* buttons = new QHBoxLayout;
    lanci_ = new QPushButton(QStringLiteral("Lanci"), central);
    lanci_->setObjectName(QStringLiteral("ButtonLanci"));
    impostazioni_ = new QPushButton(QStringLiteral("Impostazioni"), central);
    impostazioni_->setObjectName(QStringLiteral("ButtonImpostazioni"));
    for (QPushButton* b : {lanci_, impostazioni_}) {
        b->setMinimumSize(140, 48);
        buttons->addWidget(b);
    }
    // Takes the spare width, so the buttons stay at the left.
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("Utente: ") + userName);
    resize(480, 220);

    // Signal to signal: with nothing connected to LanciRequested, a click has no effect.
    connect(lanci_, &QPushButton::clicked, this, &HostWindow::LanciRequested);
    connect(impostazioni_, &QPushButton::clicked, this, &HostWindow::ImpostazioniRequested);
}
