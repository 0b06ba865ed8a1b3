#pragma once
// A dataset over generated rows, fetched in chunks like a query's cursor: records of the source
// can be edited, inserted and removed between openings to stand for other users' changes.

#include "DataSet.h"
#include "QtPrinters.h"
#include "RowStore.h"

#include <QApplication>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

class TGenDataSet : public TDataSet {
public:
    explicit TGenDataSet(int rows = 0) {
        for (int i = 0; i < rows; ++i)
            ids.push_back(i);
    }
    ~TGenDataSet() override { Close(); }
    QString ClassName() const override { return QStringLiteral("TGenDataSet"); }

    // Field numbers of the generated columns.
    enum { fID, fNAME, fAMOUNT, fDAY };

    static std::vector<QVariant> Generated(int id) {
        return {id, QStringLiteral("Name %1").arg(id), id * 1.5, QDate(2024, 1, 1).addDays(id)};
    }
    std::vector<QVariant> SourceRow(int id) const {
        auto it = overrides.find(id);
        return it != overrides.end() ? it->second : Generated(id);
    }
    void RemoveFromSource(int id) { ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end()); }

    std::vector<int> ids;                           // the source's records, in cursor order
    std::map<int, std::vector<QVariant>> overrides; // records changed by a post
    int fetchCalls = 0;
    int opens = 0, closes = 0;
    bool refusePost = false, refuseDelete = false;
    std::vector<std::vector<QVariant>> postedValues, postedOld, deleted;
    std::vector<bool> postedInserting;

protected:
    void InternalOpen(std::vector<TFieldDef>& defs) override {
        ++opens;
        defs = {{QStringLiteral("ID"), TFieldType::ftInteger, 0, 0, true, QStringLiteral("T.ID")},
                {QStringLiteral("NAME"), TFieldType::ftString, 20, 0, false, {}},
                {QStringLiteral("AMOUNT"), TFieldType::ftFloat, 0, 0, false, {}},
                {QStringLiteral("DAY"), TFieldType::ftDate, 0, 0, false, {}}};
        pos_ = 0;
    }
    void InternalClose() override { ++closes; }
    bool FetchRows(RowStore& store, int maxRows) override {
        ++fetchCalls;
        const size_t n = std::min(size_t(maxRows), ids.size() - pos_);
        for (size_t i = 0; i < n; ++i)
            store.AppendRow(SourceRow(ids[pos_ + i]));
        pos_ += n;
        return pos_ < ids.size();
    }
    void InternalPost(const std::vector<QVariant>& values, bool inserting,
                      const std::vector<QVariant>& oldValues) override {
        if (refusePost)
            throw std::runtime_error("post refused");
        postedValues.push_back(values);
        postedOld.push_back(oldValues);
        postedInserting.push_back(inserting);
        const int id = values[fID].toInt();
        if (inserting)
            ids.push_back(id);
        overrides[id] = values;
    }
    void InternalDelete(const std::vector<QVariant>& values) override {
        if (refuseDelete)
            throw std::runtime_error("delete refused");
        deleted.push_back(values);
        RemoveFromSource(values[fID].toInt());
    }

private:
    size_t pos_ = 0;
};

// One application object for the tests that need widgets, on the offscreen platform. It is
// destroyed by DestroyTestApp (from a test environment's tear-down), before the exit handlers
// run: Qt's own globals are gone by then.
inline std::unique_ptr<QApplication>& TestAppSlot() {
    static std::unique_ptr<QApplication> app;
    return app;
}
inline QApplication* TestApp() {
    auto& app = TestAppSlot();
    if (!app) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_dataset";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    return app.get();
}
inline void DestroyTestApp() {
    TestAppSlot().reset();
}
