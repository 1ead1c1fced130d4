/*
 * Answers two questions from text alone: which field kind a declared column type stands for, and
 * which table columns the MIN and MAX items of a simple SELECT read. The first looks up the type's
 * base name in a fixed table and falls back on substring rules. The second splits the statement
 * into tokens, cuts the result list into items, accepts a FROM clause with a single table, and
 * then tests each item on its own. Neither needs a database connection or keeps state between
 * calls.
 */
#include "Sqlite.h"

#include <cstring>

namespace engine::sqlite {

namespace {

// Names must be upper case, with single blanks and no parentheses, since kindFromDeclaredType
// compares them exactly with a base name brought to that form.
struct Named {
    const char* name;
    FieldKind kind;
};

// Declared types this engine knows by name; others go by SQLite's affinity.
// Text types are not named here: SQLite's affinity makes every one of them a
// string, and only these few say the text is a memo.
constexpr Named kDeclared[] = {
    {"MEMO", FieldKind::Memo},          {"CLOB", FieldKind::Memo},
    {"NCLOB", FieldKind::Memo},         {"LONGTEXT", FieldKind::Memo},
    {"MEDIUMTEXT", FieldKind::Memo},    {"LONG VARCHAR", FieldKind::Memo},
    {"INTEGER", FieldKind::Integer},    {"INT", FieldKind::Integer},
    {"SMALLINT", FieldKind::Smallint},  {"WORD", FieldKind::Word},
    {"BIGINT", FieldKind::LargeInt},    {"INT8", FieldKind::LargeInt},
    {"REAL", FieldKind::Float},         {"FLOAT", FieldKind::Float},
    {"DOUBLE", FieldKind::Float},       {"DOUBLE PRECISION", FieldKind::Float},
    {"MONEY", FieldKind::Currency},     {"CURRENCY", FieldKind::Currency},
    {"NUMERIC", FieldKind::BCD},        {"DECIMAL", FieldKind::BCD},
    {"BOOLEAN", FieldKind::Boolean},    {"BOOL", FieldKind::Boolean},
    {"LOGICAL", FieldKind::Boolean},    {"DATE", FieldKind::Date},
    {"TIME", FieldKind::Time},          {"DATETIME", FieldKind::DateTime},
    {"TIMESTAMP", FieldKind::DateTime}, {"BLOB", FieldKind::Blob},
    {"BYTES", FieldKind::Bytes},        {"BINARY", FieldKind::Bytes},
    {"VARBINARY", FieldKind::Bytes},    {"GRAPHIC", FieldKind::Graphic},
};

// SQLite's rules for the affinity of a declared type, in their order.
// Numeric affinity says nothing of the kind: SQLite keeps '41' there as an
// integer but 'abc' as text, so the value's storage class decides (Unknown).
FieldKind byAffinity(const QByteArray& type) {
    // The first match wins, so a type holding both INT and CHAR is an integer. These are substring
    // tests that heed case, so the caller must pass upper case.
    if (type.contains("INT"))
        return FieldKind::LargeInt;  // SQLite integers are 64-bit
    if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"))
        return FieldKind::String;
    if (type.contains("BLOB"))
        return FieldKind::Blob;
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return FieldKind::Float;
    return FieldKind::Unknown;
}

// The n of a type written `NAME(n)`; 0 where it has no single positive size.
int declaredSize(const QByteArray& type) {
    const qsizetype open = type.indexOf('(');
    const qsizetype close = type.indexOf(')', open);
    if (open < 0 || close < 0)
        return 0;
    bool ok = false;
    // VARCHAR(20) yields 20; for VARCHAR(10,2) the text between the parentheses is "10,2", which
    // toInt refuses, so the size is 0.
    const int n = type.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// A small tokenizer, enough to see the shape of a statement: words, quoted
// names, strings and single punctuation characters; comments are dropped.
struct Token {
    enum Type { Word, Quoted, String, Punct, Other } type;
    QByteArray text;
    // Only bare words can be keywords: a column quoted as "from" is a name and does not end the
    // result list.
    bool is(const char* word) const {
        return type == Word && text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool isPunct(char c) const { return type == Punct && text.size() == 1 && text[0] == c; }
    bool isName() const { return type == Word || type == Quoted; }
};

// Bytes from 0x80 up belong to non-ASCII UTF-8 characters and count as letters; without the cast a
// signed char would make them negative and fail the test.
bool wordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool wordPart(char c) {
    return wordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Each pass consumes at least one byte, so the loop ends on any input. An unclosed comment or
// quote runs to the end of the text instead of failing.
std::vector<Token> tokenize(const QByteArray& sql) {
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const qsizetype end = sql.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (wordStart(c)) {
            const qsizetype start = i;
            while (i < n && wordPart(sql[i]))
                ++i;
            tokens.push_back({Token::Word, sql.mid(start, i - start)});
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            const char close = c == '[' ? ']' : c;
            QByteArray text;
            ++i;
            while (i < n) {
                if (sql[i] == close) {
                    // A doubled quote stands for one quote character, so "a""b" gives a"b; names
                    // in square brackets have no such escape.
                    if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    break;
                }
                text += sql[i++];
            }
            // Steps over the closing quote; after an unclosed one i becomes n + 1, which still
            // ends the loop.
            ++i;
            tokens.push_back({c == '\'' ? Token::String : Token::Quoted, text});
        } else if (c >= '0' && c <= '9') {
            const qsizetype start = i;
            // A number takes its dots along, so 1.5 is one token and its dot cannot pass for the
            // one between a qualifier and a column.
            while (i < n && (wordPart(sql[i]) || sql[i] == '.'))
                ++i;
            tokens.push_back({Token::Other, sql.mid(start, i - start)});
        } else {
            tokens.push_back({Token::Punct, QByteArray(1, c)});
            ++i;
        }
    }
    return tokens;
}

bool endsFromClause(const Token& t) {
    static const char* const kWords[] = {"WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "WINDOW"};
    if (t.isPunct(';'))
        return true;
    for (const char* w : kWords)
        if (t.is(w))
            return true;
    return false;
}

// These words can follow a table name and must not pass for its alias; minMaxSources stops at them
// and gives up on the statement.
bool isJoinWord(const Token& t) {
    static const char* const kWords[] = {"JOIN",   "NATURAL", "LEFT",  "RIGHT", "FULL",
                                         "INNER",  "CROSS",   "OUTER", "UNION", "INTERSECT",
                                         "EXCEPT", "INDEXED", "NOT",   "ON",    "USING"};
    for (const char* w : kWords)
        if (t.is(w))
            return true;
    return false;
}

// Result column tokens of the form MIN(c), MAX(q.c), with an optional alias.
std::optional<std::pair<QByteArray, QByteArray>> minMaxItem(const std::vector<Token>& item) {
    if (item.size() < 4 || !(item[0].is("MIN") || item[0].is("MAX")) || !item[1].isPunct('('))
        return std::nullopt;
    std::size_t i = 2;
    QByteArray qualifier;
    if (i + 2 < item.size() && item[i].isName() && item[i + 1].isPunct('.')) {
        qualifier = item[i].text;
        i += 2;
    }
    // A single name must be followed at once by the closing parenthesis, so MIN(a, b), MIN(a + 1)
    // and MIN(DISTINCT a) end here.
    if (i + 1 >= item.size() || !item[i].isName() || !item[i + 1].isPunct(')'))
        return std::nullopt;
    const QByteArray column = item[i].text;
    i += 2;
    if (i < item.size() && item[i].is("AS"))
        ++i;
    if (i < item.size() && item[i].isName())
        ++i;
    // Leftover tokens mean the aggregate is only part of an expression, as in MAX(c) + 1. For the
    // eight tokens of MAX(q.c) AS m, i goes 2, 4, 6, 7, 8 and the item fits.
    if (i != item.size())
        return std::nullopt;
    return std::make_pair(qualifier, column);
}

}  // namespace

// The table is searched first because affinity is coarser: SMALLINT would become LargeInt through
// its INT. The size is above 0 only for strings found by affinity, so VARCHAR(20) gives String and
// 20, while LONG VARCHAR(20) gives Memo and 0. The size pointer must not be null, as it is written
// on every call.
FieldKind kindFromDeclaredType(const char* declared, bool autoIncrement, int* size) {
    *size = 0;
    if (!declared)
        return FieldKind::Unknown;
    const QByteArray type = QByteArray(declared).trimmed().toUpper();
    if (type.isEmpty())
        return FieldKind::Unknown;
    const qsizetype paren = type.indexOf('(');
    const QByteArray base = (paren < 0 ? type : type.left(paren)).simplified();

    for (const Named& named : kDeclared) {
        if (base == named.name) {
            if (named.kind == FieldKind::Integer && autoIncrement)
                return FieldKind::AutoInc;
            return named.kind;
        }
    }
    const FieldKind kind = byAffinity(type);
    if (kind == FieldKind::String)
        *size = declaredSize(type);
    return kind;
}

// Returns nothing when the statement as a whole does not fit. Otherwise columns holds one entry
// per result item, in order: SELECT MIN(a), b FROM t gives a, then an empty entry.
std::optional<AggregateSource> minMaxSources(const QByteArray& sql) {
    const std::vector<Token> tokens = tokenize(sql);
    std::size_t i = 0;
    if (tokens.empty() || !tokens[0].is("SELECT"))
        return std::nullopt;
    ++i;
    if (i < tokens.size() && (tokens[i].is("ALL") || tokens[i].is("DISTINCT")))
        ++i;

    // A comma or FROM counts only at depth 0, so those inside a function call or a subquery stay
    // within their item.
    std::vector<std::vector<Token>> items(1);
    int depth = 0;
    for (;; ++i) {
        if (i >= tokens.size())
            return std::nullopt;
        const Token& t = tokens[i];
        if (depth == 0 && t.is("FROM"))
            break;
        if (t.isPunct('('))
            ++depth;
        else if (t.isPunct(')'))
            --depth;
        if (depth == 0 && t.isPunct(','))
            items.emplace_back();
        else
            items.back().push_back(t);
    }
    ++i;  // FROM

    AggregateSource source;
    if (i >= tokens.size() || !tokens[i].isName())
        return std::nullopt;
    source.table = tokens[i++].text;
    // A dot shows that the name just read was the schema: main.t ends as schema main and table t.
    if (i + 1 < tokens.size() && tokens[i].isPunct('.') && tokens[i + 1].isName()) {
        source.schema = source.table;
        source.table = tokens[i + 1].text;
        i += 2;
    }
    QByteArray alias;
    if (i < tokens.size() && tokens[i].is("AS"))
        ++i;
    // Bare keywords are names to isName as well, so WHERE or LEFT has to be ruled out before the
    // token is taken as an alias.
    if (i < tokens.size() && tokens[i].isName() && !endsFromClause(tokens[i]) &&
        !isJoinWord(tokens[i]))
        alias = tokens[i++].text;
    if (i < tokens.size() && !endsFromClause(tokens[i]))
        return std::nullopt;  // a join, a list of tables, a subquery...

    for (const std::vector<Token>& item : items) {
        // An unknown qualifier leaves an empty entry rather than dropping the item, so that
        // positions still match the result columns.
        const auto found = minMaxItem(item);
        const bool ownTable =
            found && (found->first.isEmpty() ||
                      found->first.compare(source.table, Qt::CaseInsensitive) == 0 ||
                      (!alias.isEmpty() && found->first.compare(alias, Qt::CaseInsensitive) == 0));
        source.columns.push_back(ownTable ? std::optional<QByteArray>(found->second)
                                          : std::nullopt);
    }
    return source;
}

}  // namespace engine::sqlite
