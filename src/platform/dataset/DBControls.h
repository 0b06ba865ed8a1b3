#pragma once
// Data-aware read-only boxes: they show one field of the current record of a data source's
// dataset and follow the record as it moves or changes.

#include "DataSource.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    const QString& DataField() const { return dataField_; }
    void SetDataField(const QString& name);
    TField* Field() const; // null when the dataset is closed or has no such field

private:
    void Refresh();
    TDataLink link_;
    QString dataField_;
};

class TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    const QString& DataField() const { return dataField_; }
    void SetDataField(const QString& name);
    TField* Field() const;

private:
    void Refresh();
    TDataLink link_;
    QString dataField_;
};
