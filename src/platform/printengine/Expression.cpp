/*
 * Compiles the expressions of a layout into trees and evaluates them against the current fields
 * and variables. Compile runs Parser over the source and stores each name as slot numbers of a
 * SymbolTable; Evaluate later walks the tree and reads those slots from the table in the
 * EvalContext. Contents can therefore change between evaluations without parsing again, but the
 * table used must number its slots as the one used for compiling did. Values keep their type and
 * whether they came from data, which decides how they convert to text, number or boolean. Most
 * failures during evaluation end as an empty text, not as an error.
 */
#include "Expression.h"

#include "Formats.h"

#include <QDate>

#include <cmath>

namespace printengine {

// ---------------------------------------------------------------------------------------------
// Values

ValueType TypeFromCode(int code) {
    // The bits are tested from the highest down, so the first match wins: 0x18000000 has both the
    // text and the number bit and gives Text. A code with none of them is Text as well.
    if (code & 0x10000000)
        return ValueType::Text;
    if (code & 0x08000000)
        return ValueType::Number;
    if (code & 0x04000000)
        return ValueType::Date;
    if (code & 0x02000000)
        return ValueType::Boolean;
    return ValueType::Text;
}

// Tries three readings in order: the current number settings, plain notation with a "." for
// decimals, and the settings again with thousand separators removed. With "." for thousands and
// "," for decimals, a "1.234,5" refused by the first two becomes "1234,5". On failure *out is left
// untouched.
bool ParseNumber(const QString& text, double* out) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    double v = 0;
    if (const auto f = formats::TryStrToFloat(t)) {
        v = *f;
    } else {
        bool ok = false;
        v = t.toDouble(&ok);
        if (!ok) {
            QString s = t;
            s.remove(formats::Current().ThousandSeparator);
            const auto g = formats::TryStrToFloat(s);
            if (!g)
                return false;
            v = *g;
        }
    }
    if (!std::isfinite(v))
        return false;
    *out = v;
    return true;
}

namespace {

// Accepts a few words for true in any case, or a number other than zero. Everything else is false,
// including an empty text.
bool TextToBool(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("si") ||
        t == QStringLiteral("sì") || t == QLatin1String("yes") || t == QLatin1String("y") ||
        t == QLatin1String("vero"))
        return true;
    double n = 0;
    return ParseNumber(t, &n) && n != 0;
}

// |v| rounded to `decimals` digits as plain digits with "." before the decimals.
QString FixedDigits(double v, int decimals) {
    v = std::fabs(v);
    decimals = std::max(0, std::min(decimals, 15));
    const double scale = std::pow(10.0, decimals);
    const double scaled = v * scale;
    // Below this limit the scaled value is still within the range where a double holds whole
    // numbers exactly, so rounding can be done on an integer; llround takes halves away from zero.
    // Larger values are left to QString::number.
    if (scaled < 9.0e15) {
        const long long n = std::llround(scaled);
        QString digits = QString::number(n);
        if (decimals == 0)
            return digits;
        // Pads so that at least one digit stands before the point: 0.05 with 2 decimals gives "5",
        // then "005", then "0.05".
        if (digits.size() <= decimals)
            digits = QString(decimals - digits.size() + 1, QLatin1Char('0')) + digits;
        return digits.left(digits.size() - decimals) + QLatin1Char('.') + digits.right(decimals);
    }
    return QString::number(v, 'f', decimals);
}

// Limits the value before the cast, because converting a double outside the range of int is
// undefined. Fractions are cut toward zero.
int ToInt(double v) {
    return static_cast<int>(std::max(-1.0e9, std::min(1.0e9, v)));
}

// The mask characters that take one digit each. The forced ones below show "0" when the number has
// run out of digits; the others show a space.
bool IsDigitPosition(QChar c) {
    return c == QLatin1Char('#') || c == QLatin1Char('-') || c == QLatin1Char('&') ||
           c == QLatin1Char('0');
}

bool IsForcedPosition(QChar c) {
    return c == QLatin1Char('&') || c == QLatin1Char('0');
}

} // namespace

QString DayNumberToText(double dayNumber) {
    // The limit keeps the day count well inside what the cast and QDate can handle; beyond it the
    // text is empty.
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 3.0e6)
        return QString();
    // Day 0 is 30 December 1899. Rounding down drops the time of day: 2.75 gives 1 January 1900,
    // and -0.25 belongs to the day before day 0.
    const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(dayNumber)));
    return formats::DateToStr(d);
}

QString Value::toText() const {
    switch (type) {
    case ValueType::Text:
        return text;
    case ValueType::Number:
        // Numbers from data keep the text they arrived with; only computed ones are formatted.
        return fromData ? text : formats::FloatToStr(number);
    case ValueType::Date: {
        if (!fromData)
            return DayNumberToText(number);
        double d = 0;
        if (text.trimmed().isEmpty())
            return QString();
        // A date from data is expected as a day number in text form; contents that are no number
        // are shown unchanged.
        return ParseNumber(text, &d) ? DayNumberToText(d) : text;
    }
    case ValueType::Boolean:
        return fromData ? text : (number != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return text;
}

// Texts and data are parsed, computed values give their number directly. A failure returns 0, so a
// caller that must tell it from a real zero has to pass ok. Boolean data cannot fail, since an
// unknown word counts as false.
double Value::toNumber(bool* ok) const {
    double n = 0;
    bool good = true;
    if (type == ValueType::Text || fromData) {
        if (type == ValueType::Boolean)
            n = TextToBool(text) ? 1 : 0;
        else
            good = ParseNumber(text, &n);
    } else {
        n = number;
    }
    if (ok)
        *ok = good;
    return good ? n : 0;
}

bool Value::toBool() const {
    if (type == ValueType::Text || fromData)
        return TextToBool(text);
    return number != 0;
}

// Rounds to the decimals of the mask, then fills the integer part from right to left. With "." for
// thousands and "," for decimals, 1234.5 through "#,##0.00" becomes the digits "1234.50" and then
// "1.234,50"; 5 gives "5,00" after four spaces, as the unused positions and the separator turn
// into blanks. Bit 1 of flags removes the leading spaces.
QString FormatMask(double v, const QString& mask, int flags) {
    if (!std::isfinite(v))
        return formats::FloatToStr(v);
    const formats::Settings& settings = formats::Current();
    const int dot = mask.indexOf(QLatin1Char('.'));
    const QString intMask = dot < 0 ? mask : mask.left(dot);
    const QString decMask = dot < 0 ? QString() : mask.mid(dot + 1);
    int decimals = 0;
    for (QChar c : decMask)
        if (IsDigitPosition(c))
            ++decimals;
    const QString digits = FixedDigits(v, decimals);
    const int point = digits.indexOf(QLatin1Char('.'));
    QString intDigits = point < 0 ? digits : digits.left(point);
    const QString fracDigits = point < 0 ? QString() : digits.mid(point + 1);
    bool negative = false;
    // The sign counts only if a digit other than zero is left after rounding: -0.004 with two
    // decimals prints as 0.00 without a minus.
    if (v < 0)
        for (QChar c : digits)
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
                negative = true;
    if (intDigits == QLatin1String("0"))
        intDigits.clear(); // the mask decides whether a lone zero shows

    QString out;
    int di = intDigits.size() - 1;
    bool grouping = false;
    for (int i = intMask.size() - 1; i >= 0; --i) {
        const QChar c = intMask[i];
        if (IsDigitPosition(c)) {
            if (di >= 0)
                out.prepend(intDigits[di--]);
            else if (IsForcedPosition(c))
                out.prepend(QLatin1Char('0'));
            else
                out.prepend(QLatin1Char(' '));
        } else if (c == QLatin1Char(',')) {
            grouping = true;
            // A separator shows only if a digit will stand to its left, either one still to be
            // placed or a forced zero. With 5, the mask "0,000" keeps it and "#,##0" puts a space
            // in its place.
            bool digitLeft = di >= 0;
            for (int k = 0; k < i && !digitLeft; ++k)
                digitLeft = IsForcedPosition(intMask[k]);
            out.prepend(digitLeft ? settings.ThousandSeparator : QLatin1Char(' '));
        } else {
            out.prepend(c);
        }
    }
    if (di >= 0) {
        // Digits that do not fit the mask are kept, grouped like the mask groups them.
        QString rest = intDigits.left(di + 1);
        if (grouping) {
            QString grouped;
            int count = 0;
            for (int k = rest.size() - 1; k >= 0; --k) {
                if (count > 0 && count % 3 == 0)
                    grouped.prepend(settings.ThousandSeparator);
                grouped.prepend(rest[k]);
                ++count;
            }
            if (!out.isEmpty() && out.front() != settings.ThousandSeparator)
                grouped.append(settings.ThousandSeparator);
            rest = grouped;
        }
        out.prepend(rest);
    }
    // The minus takes the last leading space, so the width of the mask is kept; only when there is
    // none does the text grow by one character.
    if (negative) {
        int first = 0;
        while (first < out.size() && out[first] == QLatin1Char(' '))
            ++first;
        if (first > 0)
            out[first - 1] = QLatin1Char('-');
        else
            out.prepend(QLatin1Char('-'));
    }
    if (dot >= 0) {
        out += settings.DecimalSeparator;
        int fi = 0;
        // FixedDigits stops at 15 decimals, so positions of the mask beyond those are filled with
        // "0".
        for (QChar c : decMask) {
            if (IsDigitPosition(c))
                out += fi < fracDigits.size() ? fracDigits[fi++] : QLatin1Char('0');
            else
                out += c;
        }
    }
    if (flags & 1) {
        int first = 0;
        while (first < out.size() && out[first] == QLatin1Char(' '))
            ++first;
        out.remove(0, first);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Names

int SymbolTable::slot(Kind kind, const QString& name) {
    // Finds the slot of a name regardless of case, adding an undefined entry when the name is new;
    // an expression can thus be compiled before its names have contents. Slot numbers remain valid
    // because entries are appended and clear does not remove them.
    Table& t = tables_[kind];
    const auto it = t.exact.constFind(name);
    if (it != t.exact.constEnd())
        return it.value();
    const QString folded = name.toCaseFolded();
    const auto ft = t.folded.constFind(folded);
    int index = 0;
    if (ft != t.folded.constEnd()) {
        index = ft.value();
    } else {
        index = static_cast<int>(t.entries.size());
        t.entries.push_back(Entry{name, QString(), ValueType::Text, false});
        t.folded.insert(folded, index);
    }
    // Each spelling is remembered, so the next lookup with it needs no case folding. "Codice" and
    // "CODICE" have two keys here and one slot.
    t.exact.insert(name, index);
    return index;
}

void SymbolTable::define(Kind kind, const QString& name, const QString& contents, int typeCode) {
    // slot may enlarge the vector, but it runs before the element is taken, so the reference is
    // good. Defining a name again overwrites the same slot, and compiled expressions see the new
    // contents.
    Entry& e = tables_[kind].entries[static_cast<size_t>(slot(kind, name))];
    e.contents = contents;
    e.type = TypeFromCode(typeCode);
    e.defined = true;
}

void SymbolTable::clear(Kind kind) {
    // Only the flag is dropped: compiled expressions keep slot numbers, and removing entries would
    // make those point at other names.
    for (Entry& e : tables_[kind].entries)
        e.defined = false;
}

// Null stands for an undefined name as well as for an index out of range, such as the -1 of a node
// without a slot. The pointer goes into a vector, so do not keep it across a call that may add a
// name.
const SymbolTable::Entry* SymbolTable::get(Kind kind, int index) const {
    const Table& t = tables_[kind];
    if (index < 0 || index >= static_cast<int>(t.entries.size()))
        return nullptr;
    const Entry& e = t.entries[static_cast<size_t>(index)];
    return e.defined ? &e : nullptr;
}

QStringList SymbolTable::definedNames(Kind kind) const {
    QStringList r;
    // Names come in the order in which their slots were created, in the spelling first used.
    for (const Entry& e : tables_[kind].entries)
        if (e.defined)
            r << e.name;
    return r;
}

int SymbolTable::definedCount(Kind kind) const {
    int n = 0;
    for (const Entry& e : tables_[kind].entries)
        n += e.defined ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Expressions

namespace {

// The order matters: Evaluate recognises comparisons as the range from Eq to Ge, so a new operator
// must not be put between them unless it is one.
enum class Op { Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge, And, Or };
enum class Fn { Fstr, Str, Page, PageText, TotalPagesText };

struct FunctionInfo {
    const char* name;
    Fn fn;
    int minArgs;
    int maxArgs;
};

// The "$" is part of the name, so page and page$ are separate functions: the first gives a number
// to calculate with, the second a text to join. Case is ignored in the lookup.
constexpr FunctionInfo kFunctions[] = {
    {"fstr$", Fn::Fstr, 2, 3},
    {"str$", Fn::Str, 1, 3},
    {"page", Fn::Page, 0, 0},
    {"page$", Fn::PageText, 0, 0},
    {"totalpages$", Fn::TotalPagesText, 0, 0},
};

} // namespace

// One node of the compiled tree, with kind telling which members count. Neg and Not have one
// argument, Binary has left and right, Call has those written in the source. A new node is a Const
// until told otherwise.
struct Expression::Node {
    enum Kind { Const, Ref, Neg, Not, Binary, Call } kind = Const;
    Value constant;
    int fieldSlot = -1;
    int variableSlot = -1;
    QString name;
    Op op = Op::Add;
    Fn fn = Fn::Page;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = Expression::Node;

// pos counts from 0; the messages add 1 for the reader.
struct Token {
    enum Kind { End, Number, String, Name, Symbol } kind = End;
    QString text;
    double number = 0;
    int pos = 0;
};

bool IsNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@');
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
           c == QLatin1Char('$') || c == QLatin1Char('@');
}

// A recursive descent parser with one method per level of precedence, from loosest to tightest:
// or, and, not, comparison, + and -, * and /, unary minus, primary. A null node means failure, and
// error_ has been set by the method that found it, so the levels above just pass the null on.
class Parser {
public:
    Parser(const QString& source, SymbolTable& symbols) : src_(source), symbols_(symbols) {}

    std::unique_ptr<Node> parse(QString* error, bool* usesPage, bool* usesTotal) {
        if (!tokenize())
            return fail(error);
        auto n = orExpr();
        if (!n)
            return fail(error);
        // Whatever is left after a complete expression is an error. In "A = B = C" one comparison
        // is read and the second "=" is reported at position 7.
        if (peek().kind != Token::End) {
            error_ = QStringLiteral("simbolo inatteso \"%1\" alla posizione %2")
                         .arg(peek().text)
                         .arg(peek().pos + 1);
            return fail(error);
        }
        *usesPage = usesPage_;
        *usesTotal = usesTotal_;
        return n;
    }

private:
    std::unique_ptr<Node> fail(QString* error) {
        if (error)
            *error = error_;
        return nullptr;
    }

    bool tokenize() {
        int i = 0;
        const int n = static_cast<int>(src_.size());
        while (i < n) {
            const QChar c = src_[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            t.pos = i;
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // A string ends at the next quote of the same kind and there is no escape, so a
                // text containing one kind has to be enclosed in the other.
                const int end = static_cast<int>(src_.indexOf(c, i + 1));
                if (end < 0) {
                    error_ = QStringLiteral("stringa non chiusa alla posizione %1").arg(i + 1);
                    return false;
                }
                t.kind = Token::String;
                t.text = src_.mid(i + 1, end - i - 1);
                i = end + 1;
            } else if (c.isDigit()) {
                // Constants use "." for decimals whatever the number settings are; a comma
                // separates arguments.
                int j = i;
                while (j < n && src_[j].isDigit())
                    ++j;
                if (j < n && src_[j] == QLatin1Char('.')) {
                    ++j;
                    while (j < n && src_[j].isDigit())
                        ++j;
                }
                t.kind = Token::Number;
                t.text = src_.mid(i, j - i);
                t.number = t.text.toDouble();
                i = j;
            } else if (IsNameStart(c)) {
                int j = i + 1;
                while (j < n && IsNameChar(src_[j]))
                    ++j;
                t.kind = Token::Name;
                t.text = src_.mid(i, j - i);
                i = j;
            } else {
                static const char* const two[] = {"<>", "<=", ">=", "==", "!="};
                t.kind = Token::Symbol;
                // Pairs are tried before single characters, otherwise "<=" would split into "<"
                // and "=". A "!" is accepted only as part of "!=".
                for (const char* s : two)
                    if (i + 1 < n && src_[i] == QLatin1Char(s[0]) &&
                        src_[i + 1] == QLatin1Char(s[1]))
                        t.text = QLatin1String(s);
                if (t.text.isEmpty()) {
                    if (!QStringLiteral("+-*/=<>(),").contains(c)) {
                        error_ = QStringLiteral("carattere non ammesso \"%1\" alla posizione %2")
                                     .arg(c)
                                     .arg(i + 1);
                        return false;
                    }
                    t.text = c;
                }
                i += static_cast<int>(t.text.size());
            }
            tokens_.push_back(t);
        }
        // The closing End token lets peek work without a range check: pos_ moves only past tokens
        // that were recognised, and End is never one of them.
        Token end;
        end.pos = n;
        tokens_.push_back(end);
        return true;
    }

    const Token& peek() const { return tokens_[static_cast<size_t>(pos_)]; }
    bool isSymbol(const char* s) const {
        return peek().kind == Token::Symbol && peek().text == QLatin1String(s);
    }
    bool isWord(const char* w) const {
        return peek().kind == Token::Name &&
               peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }

    static std::unique_ptr<Node> binary(Op op, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Binary;
        n->op = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    std::unique_ptr<Node> orExpr() {
        auto l = andExpr();
        while (l && isWord("or")) {
            ++pos_;
            auto r = andExpr();
            if (!r)
                return nullptr;
            l = binary(Op::Or, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<Node> andExpr() {
        auto l = notExpr();
        while (l && isWord("and")) {
            ++pos_;
            auto r = notExpr();
            if (!r)
                return nullptr;
            l = binary(Op::And, std::move(l), std::move(r));
        }
        return l;
    }

    // Binds more loosely than a comparison, so "not 1 = 2" means not (1 = 2) and is true. The
    // recursion allows repeated nots.
    std::unique_ptr<Node> notExpr() {
        if (isWord("not")) {
            ++pos_;
            auto c = notExpr();
            if (!c)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->args.push_back(std::move(c));
            return n;
        }
        return comparison();
    }

    std::unique_ptr<Node> comparison() {
        auto l = additive();
        if (!l)
            return nullptr;
        struct {
            const char* s;
            Op op;
        } static const ops[] = {{"=", Op::Eq}, {"==", Op::Eq}, {"<>", Op::Ne}, {"!=", Op::Ne},
                                {"<", Op::Lt}, {">", Op::Gt},  {"<=", Op::Le}, {">=", Op::Ge}};
        for (const auto& o : ops) {
            if (isSymbol(o.s)) {
                ++pos_;
                auto r = additive();
                if (!r)
                    return nullptr;
                return binary(o.op, std::move(l), std::move(r));
            }
        }
        return l;
    }

    std::unique_ptr<Node> additive() {
        auto l = term();
        // The loop hangs the tree so far on the left of each new operator, so 10 - 4 - 3 is (10 -
        // 4) - 3, which is 3.
        while (l && (isSymbol("+") || isSymbol("-"))) {
            const Op op = isSymbol("+") ? Op::Add : Op::Sub;
            ++pos_;
            auto r = term();
            if (!r)
                return nullptr;
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<Node> term() {
        auto l = unary();
        while (l && (isSymbol("*") || isSymbol("/"))) {
            const Op op = isSymbol("*") ? Op::Mul : Op::Div;
            ++pos_;
            auto r = unary();
            if (!r)
                return nullptr;
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    // Binds tighter than multiplication and may follow an operator, as in 2 * -3.
    std::unique_ptr<Node> unary() {
        if (isSymbol("-")) {
            ++pos_;
            auto c = unary();
            if (!c)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Neg;
            n->args.push_back(std::move(c));
            return n;
        }
        return primary();
    }

    std::unique_ptr<Node> primary() {
        const Token t = peek();
        if (t.kind == Token::End) {
            error_ = QStringLiteral("espressione incompleta");
            return nullptr;
        }
        if (t.kind == Token::Number || t.kind == Token::String) {
            ++pos_;
            auto n = std::make_unique<Node>();
            n->constant = t.kind == Token::Number ? Value::Number(t.number) : Value::Text(t.text);
            return n;
        }
        if (t.kind == Token::Symbol && t.text == QLatin1String("(")) {
            ++pos_;
            auto inner = orExpr();
            if (!inner)
                return nullptr;
            if (!isSymbol(")")) {
                error_ = QStringLiteral("manca la \")\" alla posizione %1").arg(peek().pos + 1);
                return nullptr;
            }
            ++pos_;
            return inner;
        }
        if (t.kind == Token::Name) {
            ++pos_;
            // Tested before true and false, so any name followed by a parenthesis is taken as a
            // function call.
            if (isSymbol("("))
                return call(t);
            auto n = std::make_unique<Node>();
            if (t.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                n->constant = Value::Boolean(true);
            } else if (t.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                n->constant = Value::Boolean(false);
            } else {
                // Both slots are reserved because the choice between field and variable is made at
                // evaluation. A name that is defined as neither does not fail here.
                n->kind = Node::Ref;
                n->name = t.text;
                n->fieldSlot = symbols_.slot(SymbolTable::Field, t.text);
                n->variableSlot = symbols_.slot(SymbolTable::Variable, t.text);
            }
            return n;
        }
        error_ =
            QStringLiteral("simbolo inatteso \"%1\" alla posizione %2").arg(t.text).arg(t.pos + 1);
        return nullptr;
    }

    std::unique_ptr<Node> call(const Token& name) {
        const FunctionInfo* info = nullptr;
        for (const FunctionInfo& f : kFunctions)
            if (name.text.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
                info = &f;
        if (!info) {
            error_ = QStringLiteral("funzione sconosciuta \"%1\"").arg(name.text);
            return nullptr;
        }
        ++pos_; // "("
        auto n = std::make_unique<Node>();
        n->kind = Node::Call;
        n->fn = info->fn;
        n->name = name.text;
        if (!isSymbol(")")) {
            // A comma demands another argument, so "str$(1,)" fails at the closing parenthesis.
            for (;;) {
                auto a = orExpr();
                if (!a)
                    return nullptr;
                n->args.push_back(std::move(a));
                if (isSymbol(",")) {
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        if (!isSymbol(")")) {
            error_ = QStringLiteral("manca la \")\" di %1 alla posizione %2")
                         .arg(name.text)
                         .arg(peek().pos + 1);
            return nullptr;
        }
        ++pos_;
        const int count = static_cast<int>(n->args.size());
        // CallFunction indexes its arguments relying on this check, for instance the mask that
        // fstr$ must have.
        if (count < info->minArgs || count > info->maxArgs) {
            error_ =
                QStringLiteral("numero di argomenti errato per %1: %2").arg(name.text).arg(count);
            return nullptr;
        }
        // Recorded while parsing, so the owner of the expression can learn that it depends on page
        // numbers without walking the tree.
        if (info->fn == Fn::Page || info->fn == Fn::PageText)
            usesPage_ = true;
        if (info->fn == Fn::TotalPagesText)
            usesTotal_ = true;
        return n;
    }

    const QString& src_;
    SymbolTable& symbols_;
    std::vector<Token> tokens_;
    int pos_ = 0;
    QString error_;
    bool usesPage_ = false;
    bool usesTotal_ = false;
};

Value Evaluate(const Node& n, const EvalContext& cx);

// Needed above all for blank boolean data, which reads as false and would otherwise be formatted
// as 0 by str$ and fstr$.
bool IsEmptyData(const Value& v) {
    return v.fromData && v.type != ValueType::Text && v.text.trimmed().isEmpty();
}

// Compares as numbers when at least one side is numeric and both can be read as numbers, otherwise
// as case-sensitive text. Read as numbers 10 is above 9, while as text "10" comes before "9". A
// blank numeric field is not equal to 0, because it cannot be read and falls to the text
// comparison.
Value Compare(Op op, const Value& l, const Value& r) {
    int c = 0;
    bool numeric = false;
    if (l.isNumeric() || r.isNumeric()) {
        bool okl = false, okr = false;
        const double a = l.toNumber(&okl);
        const double b = r.toNumber(&okr);
        if (okl && okr) {
            numeric = true;
            c = a < b ? -1 : (a > b ? 1 : 0);
        }
    }
    if (!numeric)
        c = l.toText().compare(r.toText());
    switch (op) {
    case Op::Eq:
        return Value::Boolean(c == 0);
    case Op::Ne:
        return Value::Boolean(c != 0);
    case Op::Lt:
        return Value::Boolean(c < 0);
    case Op::Gt:
        return Value::Boolean(c > 0);
    case Op::Le:
        return Value::Boolean(c <= 0);
    case Op::Ge:
        return Value::Boolean(c >= 0);
    default:
        return Value::Boolean(false);
    }
}

Value Arithmetic(Op op, const Value& l, const Value& r) {
    bool okl = false, okr = false;
    const double a = l.toNumber(&okl);
    const double b = r.toNumber(&okr);
    // A plus adds only when both sides are numeric and readable; in all other cases it joins the
    // texts. A blank numeric field + 5 therefore gives "5" as text. The other operators also
    // accept a text that reads as a number.
    if (op == Op::Add && !(l.isNumeric() && r.isNumeric() && okl && okr))
        return Value::Text(l.toText() + r.toText());
    if (!okl || !okr)
        return Value::Text(QString());
    switch (op) {
    case Op::Add:
        return Value::Number(a + b);
    case Op::Sub:
        return Value::Number(a - b);
    case Op::Mul:
        return Value::Number(a * b);
    case Op::Div:
        // Division by zero gives an empty text, so the place prints blank.
        return b == 0 ? Value::Text(QString()) : Value::Number(a / b);
    default:
        return Value::Text(QString());
    }
}

Value CallFunction(const Node& n, const EvalContext& cx) {
    switch (n.fn) {
    case Fn::Page:
        return Value::Number(cx.page);
    case Fn::PageText:
        return Value::Text(QString::number(cx.page));
    case Fn::TotalPagesText:
        return Value::Text(QString::number(cx.totalPages));
    case Fn::Fstr:
    case Fn::Str: {
        const Value v = Evaluate(*n.args[0], cx);
        if (IsEmptyData(v))
            return Value::Text(QString());
        bool ok = false;
        const double x = v.toNumber(&ok);
        // Contents that are not a number pass through without formatting or padding.
        if (!ok)
            return Value::Text(v.toText());
        if (n.fn == Fn::Fstr) {
            const QString mask = Evaluate(*n.args[1], cx).toText();
            const int flags = n.args.size() > 2 ? ToInt(Evaluate(*n.args[2], cx).toNumber()) : 0;
            return Value::Text(FormatMask(x, mask, flags));
        }
        // A positive width aligns to the right, a negative one to the left, and 0 adds nothing:
        // -2.5 with width 6 and one decimal gets two spaces in front.
        const int width = n.args.size() > 1 ? ToInt(Evaluate(*n.args[1], cx).toNumber()) : 0;
        QString text;
        if (n.args.size() > 2) {
            const int decimals = ToInt(Evaluate(*n.args[2], cx).toNumber());
            text = FixedDigits(x, decimals);
            text.replace(QLatin1Char('.'), formats::Current().DecimalSeparator);
            double rounded = 0;
            // FixedDigits drops the sign, so it is put back here, but only if something other than
            // zero remains: -0.04 with one decimal prints without a minus.
            if (x < 0 && ParseNumber(text, &rounded) && rounded != 0)
                text.prepend(QLatin1Char('-'));
        } else {
            text = formats::FloatToStr(x);
        }
        // Padding stops at 1000 characters, and a longer text is not cut. ToInt has already
        // limited the width, so abs cannot overflow.
        const int w = std::min(std::abs(width), 1000);
        if (width > 0)
            text = text.rightJustified(w, QLatin1Char(' '));
        else if (width < 0)
            text = text.leftJustified(w, QLatin1Char(' '));
        return Value::Text(text);
    }
    }
    return Value::Text(QString());
}

Value Evaluate(const Node& n, const EvalContext& cx) {
    switch (n.kind) {
    case Node::Const:
        return n.constant;
    case Node::Ref: {
        const SymbolTable::Entry* e = nullptr;
        if (cx.symbols) {
            // The context decides which kind wins when a field and a variable share a name; the
            // other serves as the fallback.
            const auto first = cx.variablesFirst ? SymbolTable::Variable : SymbolTable::Field;
            const auto second = cx.variablesFirst ? SymbolTable::Field : SymbolTable::Variable;
            e = cx.symbols->get(first, first == SymbolTable::Field ? n.fieldSlot : n.variableSlot);
            if (!e)
                e = cx.symbols->get(second,
                                    second == SymbolTable::Field ? n.fieldSlot : n.variableSlot);
        }
        // Only a name defined as neither kind is reported. One defined with empty contents is
        // found and gives an empty value silently.
        if (!e) {
            if (cx.missing)
                cx.missing->missingName(n.name);
            return Value::Text(QString());
        }
        return Value::Data(e->type, e->contents);
    }
    case Node::Neg: {
        bool ok = false;
        const double x = Evaluate(*n.args[0], cx).toNumber(&ok);
        return ok ? Value::Number(-x) : Value::Text(QString());
    }
    case Node::Not:
        return Value::Boolean(!Evaluate(*n.args[0], cx).toBool());
    case Node::Binary: {
        // And and Or come before the general evaluation of both operands, so the right side is
        // skipped once the left decides; a missing name there is then not reported.
        if (n.op == Op::And)
            return Value::Boolean(Evaluate(*n.args[0], cx).toBool() &&
                                  Evaluate(*n.args[1], cx).toBool());
        if (n.op == Op::Or)
            return Value::Boolean(Evaluate(*n.args[0], cx).toBool() ||
                                  Evaluate(*n.args[1], cx).toBool());
        const Value l = Evaluate(*n.args[0], cx);
        const Value r = Evaluate(*n.args[1], cx);
        if (n.op >= Op::Eq && n.op <= Op::Ge)
            return Compare(n.op, l, r);
        return Arithmetic(n.op, l, r);
    }
    case Node::Call:
        return CallFunction(n, cx);
    }
    return Value::Text(QString());
}

} // namespace

// Blank source and failed parsing both return an expression without a tree. They differ in *error,
// which is written only on failure, so the caller should pass it in empty.
Expression Expression::Compile(const QString& source, SymbolTable& symbols, QString* error) {
    Expression e;
    if (source.trimmed().isEmpty())
        return e;
    Parser p(source, symbols);
    bool usesPage = false, usesTotal = false;
    auto root = p.parse(error, &usesPage, &usesTotal);
    if (!root)
        return e;
    // The finished tree is const and held by a shared pointer, so copies of the expression can
    // share it.
    e.root_ = std::shared_ptr<const Node>(std::move(root));
    e.usesPage_ = usesPage;
    e.usesTotalPages_ = usesTotal;
    return e;
}

// The text becomes a constant without being parsed, so quotes and operators in it have no special
// meaning.
Expression Expression::Literal(const QString& text) {
    Expression e;
    auto n = std::make_shared<Node>();
    n->constant = Value::Text(text);
    e.root_ = std::move(n);
    return e;
}

// Takes the name whole, without the parser, so names with spaces or operator characters can be
// referred to as well.
Expression Expression::Reference(const QString& name, SymbolTable& symbols) {
    Expression e;
    auto n = std::make_shared<Node>();
    n->kind = Node::Ref;
    n->name = name;
    n->fieldSlot = symbols.slot(SymbolTable::Field, name);
    n->variableSlot = symbols.slot(SymbolTable::Variable, name);
    e.root_ = std::move(n);
    return e;
}

Value Expression::evaluate(const EvalContext& context) const {
    // An expression without a tree, whether blank or failed, evaluates to an empty text.
    if (!root_)
        return Value::Text(QString());
    return Evaluate(*root_, context);
}

} // namespace printengine
