#pragma once
// What the launch grid is measured against, beside the bare fetch.
//
// The limit: the first rows fetched with the bare client interface into memory as the message
// buffers they arrive in, shown by a plain QTableView over a minimal model that turns a cell into
// text only when it is drawn, with a delegate that draws each visible cell with one drawText. No
// grid could show the same screen with less work.
//
// The peer: Qt's own SQL model over Qt's Firebird driver ("QIBASE") in a QTableView, the way a
// developer would list a table without this toolkit; embedded, character set WIN1252, Qt's own
// fetching.

#include <QString>

#include <firebird/Interface.h>

#include <memory>
#include <string>
#include <vector>

class QTableView;
class QSqlQueryModel;

namespace bench {

class BareClient;
class BareCursor;

// The first `rows` rows of a statement as raw message buffers, with the layout to read them.
class RawRows;

class LimitView {
public:
    LimitView(BareClient& client, int width, int height);
    ~LimitView();
    // The timed part: transaction, statement, cursor, the rows kept, the view created, shown and
    // painted. Returns the sum of the first column of the rows kept.
    long Open(const std::string& sql, int rows);
    // On the open view, the rows of another statement: the cursor ends, the new one is opened,
    // its rows replace the old ones and the view repaints.
    long Reorder(const std::string& sql, int rows);
    // Not timed: the view goes, the cursor, the statement and the transaction end.
    void Close();

private:
    BareClient& client_;
    std::unique_ptr<BareCursor> cursor_;
    int width_, height_;
    std::unique_ptr<RawRows> rows_;
    std::unique_ptr<QTableView> view_;
};

// Writes rows of the layout table as a bare client would: one committed transaction deleting the
// grid's rows and inserting them again from a prepared statement.
class LayoutWriter {
public:
    LayoutWriter(BareClient& client, int project, int situation, int user);
    // Not timed: the rows as they are stored now.
    void Read();
    // The timed part.
    void Write();
    int Rows() const { return int(rows_.size()); }

private:
    struct Row {
        std::string nomeCampo, nomeColonna, origine;
        int larghezza = 0, posizione = 0, visibile = 0, colore = 0;
        int ordinamento = 0;
        bool ordinamentoNull = true;
    };
    BareClient& client_;
    int project_, situation_, user_;
    std::vector<Row> rows_;
};

class PeerView {
public:
    PeerView(const QString& path, int width, int height);
    ~PeerView();
    // The timed part: the model's query, the view created, shown and painted. Returns the sum of
    // the first column of the first `rows` rows (fetching them as the view would on scrolling is
    // not timed).
    void Open(const QString& sql);
    long Sum(int rows);
    void Close();

private:
    QString connection_;
    int width_, height_;
    std::unique_ptr<QSqlQueryModel> model_;
    std::unique_ptr<QTableView> view_;
};

} // namespace bench
