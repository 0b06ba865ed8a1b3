/*
 * Defines the functions of the editing aids so that only the condition editor opens a dialog, a
 * bare text box; the others return at once with an empty result or false.
 */
#include "DialoghiQuery.h"
#include "FormHelpers.h"
#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>
namespace query {
TEsito ChiediRange(QWidget*, const TRigaQuery&, TGenereCampo) {
    return {};
}
TEsito ChiediFormula(QWidget*, const TModello&, const TRigaQuery&) {
    return {};
}
TEsito ChiediCondizione(QWidget* p, const QString& c) {
    QDialog d(p);
    // The dialog is the memo's parent and deletes it on return.
    auto* m = new QPlainTextEdit(&d);
    m->setPlainText(c);
    if (ShowModal(&d) != QDialog::Accepted)
        return {};
    return EditorCondizione(m->toPlainText());
}
TEsito ChiediValore(QWidget*, const TRigaQuery&, TGenereCampo) {
    return {};
}
bool ChiediTabellaDaAggiungere(QWidget*, TModello&, TIBDatabase*, TIBTransaction*, const QString&) {
    return false;
}
bool ChiediTabellaDaEliminare(QWidget*, TModello&) {
    return false;
}
} // namespace query
