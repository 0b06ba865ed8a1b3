/*
 * Builds a modal-style warning box in code and lets its caller learn the answer from Risultato.
 * The constructor creates the picture, the red bold text and the two buttons, then stacks them in
 * a layout. OK stores 1 and accepts; Cancel only rejects, so the value stays at 2.
 */
#include "AvQXTGr.h"

#include "FormHelpers.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAvQXTGrForm::TAvQXTGrForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AvQXTGrForm"));
    setWindowTitle(QStringLiteral("Avviso"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    // Format_Mono reduces the icon to one bit per pixel, so the warning sign shows in two colours
    // only.
    const QImage immagine = style()
                                ->standardIcon(QStyle::SP_MessageBoxWarning)
                                .pixmap(48, 48)
                                .toImage()
                                .convertToFormat(QImage::Format_Mono);
    Image1->setPixmap(QPixmap::fromImage(immagine));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(QStringLiteral("ATTENZIONE CON QUESTA OPERAZIONE SI PERDONO TUTTE LE "
                                   "PERSONALIZZAZIONI DELL'ASPETTO DELLA GRIGLIA.\n"
                                   "PREMERE CANCEL SE NON SI STA CAPENDO COSA SI STA FACENDO"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont grassetto = Label1->font();
    grassetto.setBold(true);
    Label1->setFont(grassetto);
    QPalette rosso = Label1->palette();
    rosso.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(rosso);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Risultato is set before accept(), because accept() hides the dialog and emits its signals,
    // and whoever reacts to them must already find 1.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        Risultato = 1;
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottoni = new QHBoxLayout;
    bottoni->addStretch(1);
    bottoni->addWidget(BitBtn1);
    bottoni->addWidget(BitBtn2);
    bottoni->addStretch(1);
    // Passing this installs the layout on the dialog; addLayout() below then hands it the button
    // row.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(Label1);
    layout->addLayout(bottoni);
    setMinimumWidth(420);
}

void TAvQXTGrForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOnScreen(this);
}
