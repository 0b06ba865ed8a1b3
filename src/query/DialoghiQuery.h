#pragma once
// Placeholder declarations until the dialogs land.
#include "ModelloQuery.h"
class QWidget;
class TIBDatabase;
class TIBTransaction;
namespace query {
TEsito ChiediRange(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere);
TEsito ChiediFormula(QWidget* parent, const TModello& modello, const TRigaQuery& riga);
TEsito ChiediCondizione(QWidget* parent, const QString& condizione);
TEsito ChiediValore(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere);
bool ChiediTabellaDaAggiungere(QWidget* parent, TModello& modello, TIBDatabase* database,
                               TIBTransaction* transazione, const QString& ditta);
bool ChiediTabellaDaEliminare(QWidget* parent, TModello& modello);
} // namespace query
