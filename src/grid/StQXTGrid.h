#pragma once
// Grid printing: the print job TQXTGridStampa and its options dialog TStQXTGridForm.
//
// The job writes a list layout (a block text, FileVersion 6) whose table has one column per
// visible column of the grid's stored layout, and hands it, with the grid's SQL and a title, to
// the print library of the product family ("Pamber.dll"), which runs the statement, binds each
// column of the result to the layout by field name and shows the preview or the designer. When
// the library returns the layout file is deleted.
//
// The writing is split so that it can be checked as text: ColonneStampa reads the stored
// columns, LarghezzeColonne decides how many fit and how wide they are, TestoLayout writes the
// lines and ComandoStampa the library's command.

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class TIBDatabase;
class TRadioGroup;

extern "C" {
// "ShowPamber11UniFormD": prints through a layout as the command says; returns when the user has
// closed the preview or the designer. The command is NUL-terminated Windows-1252 text.
typedef int32_t (*ShowPamber11UniFormD_t)(int32_t utente, int32_t riservato, const char* comando);
}

namespace stqxtgrid {

// One visible column of the stored layout, in position order.
struct ColonnaStampa {
    QString NomeCampo;   // field name: the body cell names this field
    QString NomeColonna; // caption: the heading
    int Larghezza = 0;   // screen pixels at 96 dots per inch
};

// Usable width of the page, in millimetres.
constexpr int kLarghezzaVerticale = 195;
constexpr int kLarghezzaOrizzontale = 282;

// A width in pixels as whole millimetres, halves rounded to even.
int Millimetri(int larghezzaPixel);

// The widths in millimetres of the columns that are printed: the first N columns that fit in
// `larghezzaUtile` one after the other, plus the first that does not when `forzaUltima` is set;
// with `forzaUltima` the last printed column takes what the others leave.
std::vector<int> LarghezzeColonne(const std::vector<ColonnaStampa>& colonne, int larghezzaUtile,
                                  bool forzaUltima);

// The options of one layout.
struct OpzioniLayout {
    QString Intestazione1, Intestazione2;
    int Allineamento = 0; // 0 left, 1 centre
    bool Verticale = true;
    int DimensioneFont = 10;
    bool NumeraPagine = false;
    bool TroncaTesti = false;
    bool ForzaUltimaColonna = false;
};

// The lines of the layout text (without line ends).
QStringList TestoLayout(const std::vector<ColonnaStampa>& colonne, const OpzioniLayout& opzioni);

// The command for the library; mode 0 preview, 1 designer.
QString ComandoStampa(const QString& sql, const QString& percorsoLayout, const QString& titolo,
                      int modo);

// The visible columns stored for the grid in STOASP1, in position order, read in a transaction of
// their own without parameter parsing. Database errors reach the caller.
std::vector<ColonnaStampa> ColonneStampa(TIBDatabase* db, int codiceProgetto, int situazione,
                                         int utente);

// A composed path ("\" or "/") as a native one whose folders are found without regard to case
// when the exact name is missing, as the system's own folders ("Report", "report") are named
// either way.
QString PercorsoNativo(const QString& percorso);

} // namespace stqxtgrid

class TQXTGridStampa : public QObject {
    Q_OBJECT
public:
    explicit TQXTGridStampa(QObject* owner = nullptr);
    ~TQXTGridStampa() override; // deletes the layout file

    QString NomeFileLayout; // "StQXTGrid_yyyymmddhhnnsszzz.LST", fixed at creation
    int32_t CodiceProgetto = 0;
    int32_t Situazione = 0;
    int32_t Utente = 0;
    QString TitoloGriglia;
    QString SQLGriglia;
    QString DirectoryBase;
    TIBDatabase* DatabaseStampa = nullptr; // not owned
    QString Intestazione1;
    QString Intestazione2;
    uint8_t Allineamento = 0;
    QString Orientamento = QStringLiteral("VERTICALE");
    int32_t DimensioneFont = 10;
    bool NumeraPagine = false;
    bool TroncaTesti = false;
    bool ForzaUltimaColonna = false;

    // DirectoryBase + "report\" + the file name; without DirectoryBase the base directory of the
    // installation + the file name. As composed; not created.
    QString PercorsoLayout() const;
    void CancellaLayout();
    // Writes the layout file. Database errors and a file that cannot be written
    // (std::runtime_error) reach the caller; a file left half written is deleted at the next
    // request and with the job.
    void CreaLayout();
    // Writes the layout, calls the library (mode 0 preview, 1 designer) and deletes the layout.
    // A missing library or entry point is silent. Errors of the layout reach the caller.
    void EseguiStampa(int modo);
    void EseguiAnteprima() { EseguiStampa(0); }
    void EseguiEditazione() { EseguiStampa(1); }

    // The options as the layout writer takes them.
    stqxtgrid::OpzioniLayout Opzioni() const;
};

class TStQXTGridForm : public QDialog {
    Q_OBJECT
public:
    // The dialog refers to the job without owning it.
    TStQXTGridForm(QWidget* owner, TQXTGridStampa* stampa);

    TQXTGridStampa* Stampa() const { return stampa_; }
    void LeggiOpzioni();
    void ButtonAnteprimaClick();
    void Aprieditazionereportassistenzatecnica1Click();
    void ButtonChiudiClick();

    QLineEdit* EditIntestazione1 = nullptr;
    QLineEdit* EditIntestazione2 = nullptr;
    TRadioGroup* RadioAllineaIntestazione = nullptr;
    TRadioGroup* RadioOrientamentoPagina = nullptr;
    QCheckBox* CheckNumeraPagine = nullptr;
    QCheckBox* CheckTroncaTesti = nullptr;
    QCheckBox* CheckForzaUltimaColonna = nullptr;
    TRadioGroup* RadioDimensioneFont = nullptr;
    QPushButton* ButtonAnteprima = nullptr;
    QPushButton* ButtonChiudi = nullptr;
    QMenu* MenuDialogo = nullptr;
    QAction* Aprieditazionereportassistenzatecnica1 = nullptr;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TQXTGridStampa* stampa_;
};
