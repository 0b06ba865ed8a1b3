#pragma once
// The preview window of a finished print and the page view it shares with the designer.
//
// PreviewWindow (object name "AnteprimaStampaForm") shows one page at a time with the buttons
// "ButtonPrimaPagina", "ButtonPaginaPrecedente", "ButtonPaginaSuccessiva", "ButtonUltimaPagina",
// the label "LabelPagina" ("Pagina 2 di 5"), the zoom list "ComboZoom" with "ButtonZoomMeno" and
// "ButtonZoomPiu", "ButtonStampa" (Qt's printer dialog, then the chosen pages), "ButtonSalvaPdf"
// (a file dialog, then a PDF file) and "ButtonChiudi". Page Up and Page Down turn the pages. The
// printer and file dialogs are shown through ShowModal, so a ModalHook can answer them.

#include "PageEngine.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace printengine {

class PageView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { None, Width, Page };

    explicit PageView(QWidget* parent = nullptr);

    void setDocument(const Document* document); // not owned; null shows nothing
    const Document* document() const { return document_; }
    void setPage(int index); // 0-based, clamped
    int page() const { return page_; }
    // 1.0 shows the page at its real size on the screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    void setFit(Fit fit, const QSize& viewport);
    Fit fit() const { return fit_; }
    void refit(const QSize& viewport);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale() const; // device pixels per layout unit
    void updateSize();

    const Document* document_ = nullptr;
    int page_ = 0;
    double zoom_ = 1.0;
    Fit fit_ = Fit::None;
};

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(const Document& document, const QString& title, QWidget* parent = nullptr);

    int currentPage() const; // 0-based
    double zoom() const;
    PageView* view() const { return view_; }

    void goToPage(int index);
    void printDocument();
    void saveAsPdf();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateControls();
    void zoomChosen(int index);
    void stepZoom(double factor);

    const Document& document_;
    QString title_;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QComboBox* zoomCombo_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* last_ = nullptr;
};

} // namespace printengine
