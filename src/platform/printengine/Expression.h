#pragma once
// Values, the defined names (fields and variables) and the expressions of the layouts.
//
// Expressions: field and variable names (letters, digits, "_", "." and "$"; "Totale.IMPORTO" is
// one name), numbers with a decimal point, strings between "..." or '...', the constants True and
// False, parentheses, unary "-", "+" (sum of two numbers, otherwise the texts joined), "-", "*",
// "/", the comparisons "=", "==", "<>", "!=", "<", ">", "<=", ">=", and "and", "or", "not".
// Functions (names compared without regard to case):
//   Fstr$(number, mask [, flags])  the number written through a mask (see FormatMask)
//   Str$(number [, width [, decimals]])
//   Page()  Page$()  TotalPages$()
// Names are resolved without regard to case. A name that is neither defined as a field nor as a
// variable when it is evaluated gives an empty text and is reported to the evaluation's sink.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace printengine {

enum class ValueType : uint8_t { Text, Number, Date, Boolean };

// The type codes of the define calls.
constexpr int kTypeText = 0x10000000;
constexpr int kTypeNumeric = 0x08000000;
constexpr int kTypeDate = 0x04000002; // a day number (days since 30/12/1899) written as a real
constexpr int kTypeBoolean = 0x02000000;
ValueType TypeFromCode(int code);

struct Value {
    ValueType type = ValueType::Text;
    bool fromData = false; // `text` holds the contents as they were defined
    double number = 0;     // Number, Date (day number), Boolean (0 or 1) when not fromData
    QString text;

    static Value Text(const QString& t) { return Value{ValueType::Text, false, 0, t}; }
    static Value Number(double n) { return Value{ValueType::Number, false, n, QString()}; }
    static Value Boolean(bool b) { return Value{ValueType::Boolean, false, b ? 1.0 : 0.0, {}}; }
    static Value Data(ValueType type, const QString& contents) {
        return Value{type, true, 0, contents};
    }

    // What a cell shows: texts and defined contents as they are (dates as dd/mm/yyyy), computed
    // numbers in their shortest form with the decimal separator of the text settings.
    QString toText() const;
    // A number; `ok` false (and 0) when the value cannot be read as one.
    double toNumber(bool* ok = nullptr) const;
    bool toBool() const;
    bool isNumeric() const { return type != ValueType::Text; }
};

// Reads "1234,5", "1234.5", "-3", "1.234,5" (thousands separators of the settings).
bool ParseNumber(const QString& text, double* out);
// A day number as a date; invalid for an empty or unreadable text.
QString DayNumberToText(double dayNumber);

// Writes `v` through a mask of digit positions: "#" or "-" a digit when there is one, else a
// blank; "&" or "0" always a digit; "," a thousands separator between digits; "." the decimal
// point, followed by the decimal positions (always digits, rounded). A minus sign goes right
// before the first digit. Digits that do not fit the mask are kept on the left. Separators are
// those of the text settings. Flag 1 removes the leading blanks.
QString FormatMask(double v, const QString& mask, int flags);

class SymbolTable {
public:
    enum Kind { Field = 0, Variable = 1 };

    struct Entry {
        QString name;
        QString contents;
        ValueType type = ValueType::Text;
        bool defined = false;
    };

    // The slot of a name, created (undefined) when new.
    int slot(Kind kind, const QString& name);
    void define(Kind kind, const QString& name, const QString& contents, int typeCode);
    // Every name of that kind becomes undefined; slots stay valid.
    void clear(Kind kind);
    // The entry of a defined name, or null.
    const Entry* get(Kind kind, int slot) const;
    QStringList definedNames(Kind kind) const;
    int definedCount(Kind kind) const;

private:
    struct Table {
        std::vector<Entry> entries;
        QHash<QString, int> exact;  // names as they were written
        QHash<QString, int> folded; // case-folded names
    };
    Table tables_[2];
};

// Receives the names found undefined during an evaluation.
class MissingNameSink {
public:
    virtual ~MissingNameSink() = default;
    virtual void missingName(const QString& name) = 0;
};

struct EvalContext {
    const SymbolTable* symbols = nullptr;
    bool variablesFirst = false; // page objects look at variables first, table lines at fields
    int page = 0;
    int totalPages = 0;
    MissingNameSink* missing = nullptr;
};

class Expression {
public:
    Expression() = default; // empty: evaluates to an empty text

    // Compiles `source`; on error returns an empty expression and sets `error`.
    static Expression Compile(const QString& source, SymbolTable& symbols, QString* error);
    // A constant text.
    static Expression Literal(const QString& text);
    // A reference to one name, written as it is (a field named with blanks).
    static Expression Reference(const QString& name, SymbolTable& symbols);

    Value evaluate(const EvalContext& context) const;
    QString evaluateText(const EvalContext& context) const { return evaluate(context).toText(); }
    bool isEmpty() const { return !root_; }
    bool usesTotalPages() const { return usesTotalPages_; }
    bool usesPage() const { return usesPage_; }

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    bool usesTotalPages_ = false;
    bool usesPage_ = false;
};

} // namespace printengine
