/*
 * Shows one field of a dataset's current record in a line edit or a multi-line box. Each change
 * signalled by the data link, or a new field name, makes Refresh read the field again; a closed
 * dataset or an unknown field shows as empty text.
 */
#include "DBControls.h"

namespace {

TField* LinkedField(const TDataLink& link, const QString& name) {
    TDataSet* ds = link.DataSet();
    if (!ds || !ds->Active() || name.isEmpty())
        return nullptr;
    return ds->FindField(name);
}

} // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    connect(&link_, &TDataLink::changed, this, &TDBEdit::Refresh);
}

void TDBEdit::SetDataField(const QString& name) {
    dataField_ = name;
    Refresh();
}

TField* TDBEdit::Field() const {
    return LinkedField(link_, dataField_);
}

void TDBEdit::Refresh() {
    TField* f = Field();
    const QString text = f ? f->AsString() : QString();
    // Rewriting an unchanged text would lose the user's selection for nothing.
    if (QLineEdit::text() != text) {
        setText(text);
        setCursorPosition(0);
    }
}

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    connect(&link_, &TDataLink::changed, this, &TDBMemo::Refresh);
}

void TDBMemo::SetDataField(const QString& name) {
    dataField_ = name;
    Refresh();
}

TField* TDBMemo::Field() const {
    return LinkedField(link_, dataField_);
}

void TDBMemo::Refresh() {
    TField* f = Field();
    const QString text = f ? f->AsString() : QString();
    if (toPlainText() != text)
        setPlainText(text);
}
