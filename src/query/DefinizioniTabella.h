#pragma once
// The field definitions of the tables of a query, read on the builder's connection from the
// prepared statement of the table: the statement is never run, so no row is read.

#include "ModelloQuery.h"

class TIBDatabase;
class TIBTransaction;

namespace query {

// Definitions of any table of `database` (in the transaction `transazione`, else in a read-only
// one of its own):
// each field's name and type in table order; empty when the table cannot be read.
DefinizioniTabella DefinizioniSuConnessione(TIBDatabase* database,
                                            TIBTransaction* transazione = nullptr);

} // namespace query
