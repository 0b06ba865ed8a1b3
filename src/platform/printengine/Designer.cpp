/*
 * Runs the layout editing dialog and composes the sample print shown beside the text. Each change
 * in the editor sends the whole text through ComposeSample, which loads it, prints sample records
 * and hands back either a document or the reason there is none; refresh then updates the view and
 * the status label. preview_ owns the shown document and the view works on a pointer to it, so the
 * view is detached before that document is replaced or destroyed. modified_ links editing, save
 * and reject: an edit sets it, a successful save clears it, and closing looks at it.
 */
#include "Designer.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "LayoutText.h"
#include "MessageBox.h"
#include "PreviewWindow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace printengine {

SampleResult ComposeSample(const QString& text, const SymbolTable& symbols, int maxRecords) {
    SampleResult r;
    // Loading may add names to the table, so it works on a copy and the caller's table stays as it
    // was. The composer must get this same copy, because compiled expressions hold slot numbers
    // into it.
    SymbolTable names = symbols;
    LoadError error;
    auto layout = LoadLayout(text, names, &error);
    if (!layout) {
        // The document stays empty here, and that is how refresh tells a text that cannot be
        // loaded from one that merely has problems.
        r.error = error.text();
        return r;
    }
    for (const LayoutProblem& p : layout->errors)
        r.problems << QStringLiteral("riga %1: %2").arg(p.line).arg(p.message);
    for (const LayoutProblem& p : layout->notes)
        r.notes << QStringLiteral("riga %1: %2").arg(p.line).arg(p.message);
    // The layout is moved from here on, so its errors and notes have to be collected before this
    // line.
    auto shared = std::make_shared<const Layout>(std::move(*layout));
    Diagnostics diagnostics;
    Composer composer(shared, names, diagnostics);
    composer.beginPage();
    // The symbols do not change between rounds, so the same sample record is repeated until the
    // page is full or maxRecords is reached.
    for (int i = 0; i < maxRecords; ++i)
        if (composer.printFields() == kPageFull)
            break;
    composer.printFieldsEnd();
    r.document = composer.finish();
    // Read after finish, so that names met while closing the document are reported too.
    for (const QString& n : diagnostics.missingNames())
        r.problems
            << QStringLiteral("campo o variabile \"%1\" non definito: stampato vuoto").arg(n);
    r.problems << diagnostics.messages();
    return r;
}

QString NewLayoutText(const QStringList& fieldNames) {
    // Must stay equal to the TextQuote.Start and TextQuote.End values written below (0xA8 is 168),
    // since this character encloses the column texts.
    const QChar q(0xA8);
    QStringList l;
    l << QStringLiteral("[List description]") << QStringLiteral("[Description]")
      << QStringLiteral(" Text=Report") << QStringLiteral(" FileVersion=3")
      << QStringLiteral(" Units=SCM-Units") << QStringLiteral(" TextQuote.Start=168")
      << QStringLiteral(" TextQuote.End=168") << QStringLiteral("[Layout]")
      << QStringLiteral(" xSize=210000") << QStringLiteral(" ySize=297000")
      << QStringLiteral(" Orientation=1")
      << QStringLiteral(" DefFont={(0,0,0),12,-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial}")
      << QStringLiteral("[Layer]") << QStringLiteral(" Name=Base") << QStringLiteral(" Condition=")
      << QStringLiteral(" LayerID=0") << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=6")
      << QStringLiteral(" ObjectName=Elenco") << QStringLiteral(" Rect=(12000,20000,198000,280000)")
      << QStringLiteral(" Condition=") << QStringLiteral(" LayerID=0")
      << QStringLiteral(" Font={(0,0,0),9,-12,0,0,0,400,0,0,0,0,0,0,0,0,Arial}");
    // The lower bound of 1 keeps the division below valid when there are no field names.
    const int count = std::max(1, static_cast<int>(fieldNames.size()));
    // 186000 is the inner width of the list, 198000 - 12000 from its Rect. Five fields get 37200
    // each; thirty would get 6200, which is raised to 10000.
    const int width = std::max(10000, 186000 / count);
    auto block = [&](const QString& name, bool heading) {
        l << QStringLiteral(" [%1]").arg(name) << QStringLiteral("  {");
        int used = 0;
        for (const QString& f : fieldNames) {
            // Columns that no longer fit are left out: at 10000 each, 18 use 180000 and a
            // nineteenth would pass 186000. Headings and columns run through the same test, so
            // they stay aligned.
            if (used + width > 186000)
                break;
            used += width;
            // In quotes the name is a string constant and prints itself; bare, it is an expression
            // that reads the field. It is filled in last below, so a percent sign in a name is not
            // taken for a place marker.
            const QString expr = heading ? QStringLiteral("\"%1\"").arg(f) : f;
            l << QStringLiteral("  ,Width=%1,Separator=TRUE,Space=(1000,500,1000,500),Text=%2%3%2")
                     .arg(width)
                     .arg(q)
                     .arg(expr);
        }
        for (int i = 0; i < 4; ++i)
            l << QStringLiteral("  Frame%1=,Show=TRUE,Width=0,SpaceOut=0").arg(i);
        l << QStringLiteral("  LCondition=") << QStringLiteral("  }");
    };
    block(QStringLiteral("HeaderColumns"), true);
    block(QStringLiteral("Columns"), false);
    l << QStringLiteral("[Object]") << QStringLiteral(" ObjectID=1")
      << QStringLiteral(" ObjectName=Testo")
      << QStringLiteral(" Rect=(150000,285000,198000,292000)") << QStringLiteral(" Condition=")
      << QStringLiteral(" LayerID=0") << QStringLiteral(" [Lines]") << QStringLiteral("  {")
      << QStringLiteral("  ,Align=2,Text=%1\"Pagina \"+Page$()+\" di \"+TotalPages$()%1").arg(q)
      << QStringLiteral("  }");
    return l.join(QLatin1String("\r\n")) + QStringLiteral("\r\n");
}

DesignerWindow::DesignerWindow(const QString& file, const QString& text, const SymbolTable& symbols,
                               const QString& title, QWidget* parent)
    : QDialog(parent), file_(file), symbols_(symbols) {
    setObjectName(QStringLiteral("DesignerForm"));
    setWindowTitle(title.isEmpty() ? file : QStringLiteral("%1 - %2").arg(title, file));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1300, 900);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("EditLayout"));
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setTabStopDistance(4 * editor_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    // The editor separates lines with LF alone, so the CR LF pairs of a layout file are reduced
    // first.
    editor_->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));

    view_ = new PageView;
    view_->setObjectName(QStringLiteral("ViewAnteprima"));
    view_->setZoom(0.6);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(view_);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setBackgroundRole(QPalette::Mid);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(editor_);
    splitter->addWidget(scroll);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LabelStato"));
    status_->setWordWrap(true);
    // Messages can quote pieces of the layout, and a "<" in them must not be read as rich text.
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* saveButton = new QPushButton(QStringLiteral("Salva"), this);
    saveButton->setObjectName(QStringLiteral("ButtonSalva"));
    // Push buttons in a dialog are auto-default unless told otherwise, which would let Enter press
    // them.
    saveButton->setAutoDefault(false);
    auto* closeButton = new QPushButton(QStringLiteral("Chiudi"), this);
    closeButton->setObjectName(QStringLiteral("ButtonChiudi"));
    closeButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // Connected after the first setPlainText, so loading the text does not count as an edit. Later
    // calls of setText do pass through here and mark the text as modified.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        modified_ = true;
        refresh();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // Closing goes through reject rather than close or accept, so the question about pending
    // changes is asked on this way out too.
    connect(closeButton, &QPushButton::clicked, this, &DesignerWindow::reject);
    // The first preview has to be asked for, as the signal was not yet connected when the text was
    // loaded.
    refresh();
    modified_ = false;
}

DesignerWindow::~DesignerWindow() {
    // preview_ is a member and is destroyed before the child widgets, which go with the QObject
    // base; without this the view would outlive the document it points to.
    view_->setDocument(nullptr);
}

QString DesignerWindow::text() const {
    return editor_->toPlainText();
}

void DesignerWindow::setText(const QString& text) {
    editor_->setPlainText(text);
}

QString DesignerWindow::statusText() const {
    return status_->text();
}

// Null until a text has been composed; the pointer holds only until the next refresh that yields a
// document.
const Document* DesignerWindow::previewDocument() const {
    return preview_ ? &*preview_ : nullptr;
}

void DesignerWindow::refresh() {
    SampleResult r = ComposeSample(text(), symbols_);
    QPalette pal = status_->palette();
    if (!r.document) {
        // The last good preview stays in view while the text is being fixed.
        status_->setText(QStringLiteral("Errore: %1").arg(r.error));
        pal.setColor(QPalette::WindowText, Qt::darkRed);
        status_->setPalette(pal);
        return;
    }
    // Assigning preview_ destroys the old document, so the view lets go of it first and gets the
    // new one afterwards.
    view_->setDocument(nullptr);
    preview_ = std::move(r.document);
    view_->setDocument(&*preview_);
    QStringList lines = r.problems;
    lines << r.notes;
    status_->setText(lines.isEmpty() ? QStringLiteral("Report valido.")
                                     : lines.join(QLatin1Char('\n')));
    // Notes alone do not turn the label red. The normal colour is set explicitly because an
    // earlier error may have left dark red in the palette.
    pal.setColor(QPalette::WindowText, r.problems.isEmpty() ? palette().color(QPalette::WindowText)
                                                            : QColor(Qt::darkRed));
    status_->setPalette(pal);
}

bool DesignerWindow::save() {
    const QString t = text();
    // Tested before the file is opened, so a refused text leaves the file on disk as it was.
    if (!formats::IsWin1252Encodable(t)) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Il report contiene caratteri che non possono essere salvati "
                                   "nel file: il file \"%1\" non è stato modificato.")
                        .arg(file_),
                    MsgButtons::Ok, this);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure in
    // any of the three steps keeps the previous content.
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || out.write(EncodeLayoutFile(t)) < 0 || !out.commit()) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile salvare il report \"%1\":\r%2")
                        .arg(file_, out.errorString()),
                    MsgButtons::Ok, this);
        return false;
    }
    modified_ = false;
    return true;
}

void DesignerWindow::reject() {
    if (modified_) {
        const MsgResult answer =
            ShowMessage(MsgType::Confirmation,
                        QStringLiteral("Salvare le modifiche al report \"%1\"?").arg(file_),
                        MsgButtons::YesNoCancel, this);
        if (answer == MsgResult::Cancel)
            return;
        // A save that fails keeps the window open with the text in it; answering No goes on to
        // close and drops the changes.
        if (answer == MsgResult::Yes && !save())
            return;
    }
    QDialog::reject();
}

} // namespace printengine
