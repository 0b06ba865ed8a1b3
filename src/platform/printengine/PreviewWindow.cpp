/*
 * Shows a finished document one page at a time on screen and sends it on to a printer or a PDF
 * file. The window hands page and zoom requests to its view and reads the result back, so the view
 * holds the one copy of the current page and zoom. The view converts the page size to pixels,
 * resizes itself to match and paints, and the scroll area follows that size. While a fit mode is
 * on, the zoom depends on the viewport, so page changes and window resizes go through refit. The
 * document is borrowed and must outlive the window.
 */
#include "PreviewWindow.h"

#include "FormHelpers.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace printengine {

namespace {

constexpr int kMargin = 12; // pixels around the page
// Must stay in ascending order: stepZoom takes the first larger entry going up and the last
// smaller one going down.
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// The two fit modes travel in the zoom list's item data beside the real factors. They are negative
// so that they can't be mistaken for a zoom, which is always positive.
constexpr double kFitPage = -1;
constexpr double kFitWidth = -2;

} // namespace

// ---------------------------------------------------------------------------------------------
// PageView

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ViewPagina"));
    // Qt doesn't erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself, even when there is no page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateSize();
}

// Goes back to the first page but keeps the zoom and the fit mode. A caller that wants the new
// document fitted must call setFit or refit afterwards.
void PageView::setDocument(const Document* document) {
    document_ = document;
    page_ = 0;
    updateSize();
    update();
}

void PageView::setPage(int index) {
    const int count = document_ ? document_->pageCount() : 0;
    // With 3 pages, an index of -1 gives 0 and an index of 3 gives 2, so callers may step past
    // either end without checking. An empty document gives 0, which is then no valid page; the
    // other methods test pageCount before they use it.
    page_ = count == 0 ? 0 : std::max(0, std::min(index, count - 1));
    updateSize();
    update();
}

void PageView::setZoom(double zoom) {
    fit_ = Fit::None;
    zoom_ = std::max(0.05, std::min(zoom, 8.0));
    updateSize();
    update();
}

void PageView::setFit(Fit fit, const QSize& viewport) {
    fit_ = fit;
    refit(viewport);
}

// Recomputes the zoom from the viewport when a fit mode is on. With a fixed zoom it only updates
// the widget size, so callers may call it after any change.
void PageView::refit(const QSize& viewport) {
    if (fit_ == Fit::None || !document_ || document_->pageCount() == 0) {
        updateSize();
        return;
    }
    const QSizeF page = document_->pageSize(page_);
    // Pixels per layout unit at zoom 1, with 25400 units to the inch. At 96 dpi a page 210000
    // units wide takes about 793.7 pixels.
    const double real = logicalDpiX() / 25400.0;
    const double sx = (viewport.width() - 2 * kMargin) / (page.width() * real);
    const double sy = (viewport.height() - 2 * kMargin) / (page.height() * real);
    // Fitting the page takes the smaller ratio so that both sides fit. For a page of 210000 by
    // 297000 units at 96 dpi in a viewport of 824 by 1000, sx is about 1.01 and sy about 0.87:
    // Width gives 1.01, Page gives 0.87. The lower bound also catches a viewport smaller than the
    // margins, where the ratios turn negative.
    zoom_ = std::max(0.05, std::min(fit_ == Fit::Width ? sx : std::min(sx, sy), 8.0));
    updateSize();
    update();
}

double PageView::scale() const {
    return zoom_ * logicalDpiX() / 25400.0;
}

// The scroll area isn't set to resize its widget, so the view must set its own size, and the
// scroll ranges follow from it. Each change of page, zoom or document has to end up here.
void PageView::updateSize() {
    resize(sizeHint());
}

QSize PageView::sizeHint() const {
    if (!document_ || document_->pageCount() == 0)
        return QSize(200, 280);
    const QSizeF page = document_->pageSize(page_);
    // Rounded up so that a fraction of a pixel at the right or bottom edge isn't cut off. 793.7
    // pixels become 794, plus 24 for the two margins, which makes 818.
    return QSize(static_cast<int>(std::ceil(page.width() * scale())) + 2 * kMargin,
                 static_cast<int>(std::ceil(page.height() * scale())) + 2 * kMargin);
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (!document_ || document_->pageCount() == 0)
        return;
    const QSizeF page = document_->pageSize(page_);
    const double s = scale();
    const QRectF paper(kMargin, kMargin, page.width() * s, page.height() * s);
    // The shadow is drawn first, shifted by 3 pixels, so that the paper covers all but its right
    // and bottom edges.
    painter.fillRect(paper.translated(3, 3), palette().color(QPalette::Dark));
    painter.fillRect(paper, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on the painter works in layout units with the origin at the paper's corner. The
    // translation comes before the scaling because the margin is in pixels.
    painter.translate(kMargin, kMargin);
    painter.scale(s, s);
    // Set after the scaling, so the clip is in layout units too. It keeps anything placed beyond
    // the page edge off the margin.
    painter.setClipRect(QRectF(QPointF(0, 0), page));
    document_->paintPage(page_, painter);
}

// ---------------------------------------------------------------------------------------------
// PreviewWindow

PreviewWindow::PreviewWindow(const Document& document, const QString& title, QWidget* parent)
    : QDialog(parent), document_(document), title_(title) {
    setObjectName(QStringLiteral("AnteprimaStampaForm"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Anteprima di stampa")
                                   : QStringLiteral("Anteprima di stampa - %1").arg(title));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 1000);

    auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        // Push buttons in a dialog are auto-default, so without this Enter could trigger one of
        // them.
        b->setAutoDefault(false);
        return b;
    };
    first_ = button("ButtonPrimaPagina", QStringLiteral("|<"), QStringLiteral("Prima pagina"));
    previous_ =
        button("ButtonPaginaPrecedente", QStringLiteral("<"), QStringLiteral("Pagina precedente"));
    next_ =
        button("ButtonPaginaSuccessiva", QStringLiteral(">"), QStringLiteral("Pagina successiva"));
    last_ = button("ButtonUltimaPagina", QStringLiteral(">|"), QStringLiteral("Ultima pagina"));
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("LabelPagina"));
    pageLabel_->setMinimumWidth(110);
    pageLabel_->setAlignment(Qt::AlignCenter);
    auto* zoomOut = button("ButtonZoomMeno", QStringLiteral("-"), QStringLiteral("Riduci"));
    auto* zoomIn = button("ButtonZoomPiu", QStringLiteral("+"), QStringLiteral("Ingrandisci"));
    zoomCombo_ = new QComboBox(this);
    zoomCombo_->setObjectName(QStringLiteral("ComboZoom"));
    zoomCombo_->addItem(QStringLiteral("Pagina intera"), kFitPage);
    zoomCombo_->addItem(QStringLiteral("Larghezza pagina"), kFitWidth);
    for (double z : kZoomSteps)
        zoomCombo_->addItem(QStringLiteral("%1%").arg(std::lround(z * 100)), z);
    auto* print = button("ButtonStampa", QStringLiteral("Stampa..."), QString());
    auto* pdf = button("ButtonSalvaPdf", QStringLiteral("Salva PDF..."), QString());
    auto* close = button("ButtonChiudi", QStringLiteral("Chiudi"), QString());

    auto* bar = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(first_), static_cast<QWidget*>(previous_),
                       static_cast<QWidget*>(pageLabel_), static_cast<QWidget*>(next_),
                       static_cast<QWidget*>(last_)})
        bar->addWidget(w);
    bar->addSpacing(16);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomCombo_);
    bar->addWidget(zoomIn);
    bar->addStretch();
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addWidget(close);

    view_ = new PageView;
    // The view keeps a pointer to the caller's document, not a copy.
    view_->setDocument(&document_);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ScrollAnteprima"));
    // The scroll area takes ownership of the view, which is why it was created without a parent.
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Mid);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);

    connect(first_, &QPushButton::clicked, this, [this] { goToPage(0); });
    connect(previous_, &QPushButton::clicked, this, [this] { goToPage(currentPage() - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { goToPage(currentPage() + 1); });
    // For an empty document this passes -1, which setPage turns into 0.
    connect(last_, &QPushButton::clicked, this, [this] { goToPage(document_.pageCount() - 1); });
    // activated fires only when the user picks an entry. The setCurrentIndex calls here and in
    // stepZoom therefore don't come back through zoomChosen.
    connect(zoomCombo_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { zoomChosen(index); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { stepZoom(1); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { stepZoom(-1); });
    connect(print, &QPushButton::clicked, this, &PreviewWindow::printDocument);
    connect(pdf, &QPushButton::clicked, this, &PreviewWindow::saveAsPdf);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    print->setEnabled(document_.pageCount() > 0);
    pdf->setEnabled(document_.pageCount() > 0);
    zoomCombo_->setCurrentIndex(0);
    // The viewport may not have its final size yet; resizeEvent fits the page again when it
    // changes.
    view_->setFit(PageView::Fit::Page, scroll_->viewport()->size());
    updateControls();
}

int PreviewWindow::currentPage() const {
    return view_->page();
}

double PreviewWindow::zoom() const {
    return view_->zoom();
}

// The page is set before the refit because pages may differ in size and the fit uses the current
// one. The controls come last, since they show the page after clamping.
void PreviewWindow::goToPage(int index) {
    view_->setPage(index);
    view_->refit(scroll_->viewport()->size());
    scroll_->verticalScrollBar()->setValue(0);
    updateControls();
}

// Reads everything from the document and the view, so it can be called at any time. With no pages,
// page is 0 and count is 0, and both tests disable their buttons.
void PreviewWindow::updateControls() {
    const int count = document_.pageCount();
    const int page = currentPage();
    pageLabel_->setText(count == 0 ? QStringLiteral("Nessuna pagina")
                                   : QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(count));
    first_->setEnabled(page > 0);
    previous_->setEnabled(page > 0);
    next_->setEnabled(page + 1 < count);
    last_->setEnabled(page + 1 < count);
}

void PreviewWindow::zoomChosen(int index) {
    const double z = zoomCombo_->itemData(index).toDouble();
    // Exact comparison is sound here: the item data holds the very constants the list was filled
    // with.
    if (z == kFitPage)
        view_->setFit(PageView::Fit::Page, scroll_->viewport()->size());
    else if (z == kFitWidth)
        view_->setFit(PageView::Fit::Width, scroll_->viewport()->size());
    else
        view_->setZoom(z);
}

// Moves to the neighbouring entry of kZoomSteps; only the sign of direction counts. From a fitted
// zoom of 0.87, up gives 1.0 and down gives 0.75. At either end the zoom stays as it is, but
// setZoom still ends the fit mode.
void PreviewWindow::stepZoom(double direction) {
    const double current = view_->zoom();
    double target = current;
    if (direction > 0) {
        // The small tolerance keeps a zoom that already equals a step from finding that same step
        // again.
        for (double z : kZoomSteps)
            if (z > current + 1e-6) {
                target = z;
                break;
            }
    } else {
        // No break here: the steps ascend, so the last match is the nearest smaller one.
        for (double z : kZoomSteps)
            if (z < current - 1e-6)
                target = z;
    }
    view_->setZoom(target);
    const int item = zoomCombo_->findData(target);
    if (item >= 0)
        zoomCombo_->setCurrentIndex(item);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageDown) {
        goToPage(currentPage() + 1);
        return;
    }
    if (event->key() == Qt::Key_PageUp) {
        goToPage(currentPage() - 1);
        return;
    }
    QDialog::keyPressEvent(event);
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    view_->refit(scroll_->viewport()->size());
}

void PreviewWindow::printDocument() {
    if (document_.pageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title_);
    // Printer page numbers start at 1, while currentPage starts at 0.
    printer.setFromTo(1, document_.pageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("DialogStampante"));
    dialog.setMinMax(1, document_.pageCount());
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    if (ShowModal(&dialog) != QDialog::Accepted)
        return;
    // Both stay 0 unless the user picked a range or the current page. TL6::LlPrintEnd passes the
    // same pair when it prints a document without a range.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = currentPage() + 1;
    }
    QString error;
    if (!document_.print(printer, from, to, &error))
        ShowMessage(MsgType::Error, QStringLiteral("Stampa non riuscita: %1").arg(error),
                    MsgButtons::Ok, this);
}

void PreviewWindow::saveAsPdf() {
    if (document_.pageCount() == 0)
        return;
    QFileDialog dialog(this, QStringLiteral("Salva come PDF"));
    dialog.setObjectName(QStringLiteral("DialogSalvaPdf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Documenti PDF (*.pdf)"));
    // Added when the user types a name without an extension, so "report" becomes "report.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (ShowModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!document_.writePdf(path, title_, &error))
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile scrivere il file PDF \"%1\":\r%2").arg(path, error),
                    MsgButtons::Ok, this);
}

} // namespace printengine
