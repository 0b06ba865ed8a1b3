#pragma once
// The layout designer: the layout text in an editor ("EditLayout"), beside it a live preview
// ("ViewAnteprima") of the first page printed with the defined variables and fields as sample
// records, under them the state of the text ("LabelStato": the first structural error with its
// line, otherwise the problems the print would report). "ButtonSalva" writes the text into the
// file (Windows-1252, CR LF), also when it has errors, so that no work is lost; a text with
// characters that the file cannot hold is not written and the editor keeps it. "ButtonChiudi"
// (and Escape, and closing the window) asks whether to save pending changes.

#include "Expression.h"
#include "PageEngine.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace printengine {

class PageView;

struct SampleResult {
    std::optional<Document> document;
    QString error;        // the text is not a layout: why
    QStringList problems; // what a print would report
    QStringList notes;    // adjustments made by the engine
};

// Prints the defined fields as records (at most `maxRecords`, stopping at the first full page)
// through the layout text, with a copy of `symbols`.
SampleResult ComposeSample(const QString& text, const SymbolTable& symbols, int maxRecords = 40);

// The text of a new list layout with one column per field name, for a file that does not exist.
QString NewLayoutText(const QStringList& fieldNames);

class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    DesignerWindow(const QString& file, const QString& text, const SymbolTable& symbols,
                   const QString& title, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    QString text() const;
    void setText(const QString& text);
    bool isModified() const { return modified_; }
    QString statusText() const;
    const Document* previewDocument() const;

    bool save(); // false, with a message, when the file cannot be written

    void reject() override;

private:
    void refresh();

    QString file_;
    SymbolTable symbols_;
    QPlainTextEdit* editor_ = nullptr;
    PageView* view_ = nullptr;
    QLabel* status_ = nullptr;
    std::optional<Document> preview_;
    bool modified_ = false;
};

} // namespace printengine
