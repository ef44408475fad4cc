/*
 * Rewrites one statement from the file engine's dialect into the server's. It tokenizes the text
 * once and records edits beside the tokens rather than changing the string. Tokenize yields
 * spaces, comments, quoted texts, quoted names, words, placeholders and single punctuation
 * characters, each with its parenthesis depth. Rewriter indexes the significant tokens, and its
 * passes add text before or after a token or mark it removed. Join writes every token back with
 * those additions, so untouched parts keep their spelling and spacing. TranslateForServer builds a
 * fresh Rewriter for each statement and calls Run once.
 */
#include "store/serversql.h"

#include <QStringList>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace vx::store {
namespace {

// Name is a double-quoted identifier and String a single-quoted literal. Word is any run of word
// characters, so it covers keywords, unquoted names and numbers alike.
enum class Tok { Space, Comment, String, Name, Word, Placeholder, Punct };

struct Token {
    Tok kind;
    QString text;
    // The number of parentheses open before the token. A "(" carries the depth outside it, and a
    // ")" carries the depth after it closes, so both parentheses of a pair share the outer depth.
    int depth = 0;
};

bool IsWordChar(QChar c) {
    // Every character at or above 0x80 counts as a word character, so an unquoted name in a
    // non-Latin script is one Word. "$" keeps a "$1"-style text whole.
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

// Splits a statement into tokens; quoted texts, quoted names and comments
// are kept whole, so nothing inside them is ever taken for SQL.
std::vector<Token> Tokenize(const QString& s) {
    std::vector<Token> tokens;
    int depth = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        const qsizetype start = i;
        Tok kind;
        if (c.isSpace()) {
            while (i < n && s.at(i).isSpace())
                ++i;
            kind = Tok::Space;
        } else if (c == u'-' && i + 1 < n && s.at(i + 1) == u'-') {
            // A line comment stops before the newline, which then opens the following space token.
            while (i < n && s.at(i) != u'\n')
                ++i;
            kind = Tok::Comment;
        } else if (c == u'/' && i + 1 < n && s.at(i + 1) == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            kind = Tok::Comment;
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote stands for itself inside.
            ++i;
            // A doubled quote is stepped over as a pair, and an unclosed quote runs to the end of
            // the text. For example, 'it''s' becomes one String token of 7 characters.
            while (i < n) {
                if (s.at(i) == c) {
                    if (i + 1 < n && s.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = c == u'\'' ? Tok::String : Tok::Name;
        } else if (c == u'?') {
            ++i;
            kind = Tok::Placeholder;
        } else if (IsWordChar(c)) {
            while (i < n && IsWordChar(s.at(i)))
                ++i;
            kind = Tok::Word;
        } else {
            ++i;
            kind = Tok::Punct;
        }
        Token t{kind, s.mid(start, i - start), depth};
        if (kind == Tok::Punct && c == u'(') {
            ++depth;
        } else if (kind == Tok::Punct && c == u')') {
            // A stray ")" never takes the depth below zero.
            depth = depth > 0 ? depth - 1 : 0;
            t.depth = depth;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool IsWord(const Token& t, QLatin1StringView word) {
    // Keywords match only Word tokens, ignoring case, so a quoted "from" is never read as a
    // keyword.
    return t.kind == Tok::Word && t.text.compare(word, Qt::CaseInsensitive) == 0;
}

bool IsPunct(const Token& t, char c) {
    return t.kind == Tok::Punct && t.text.size() == 1 && t.text.at(0) == QLatin1Char(c);
}

// Strips the surrounding double quotes and undoes doubled quotes, so "a""b" gives a"b. Tokens of
// any other kind come back as written.
QString Unquoted(const Token& t) {
    if (t.kind != Tok::Name)
        return t.text;
    QString name = t.text.mid(1, t.text.size() - 2);
    name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name;
}

// Only selects from these tables get the key order or the kept-count reading. A select from any
// other table is left in its own order.
const QStringList kTables = {QStringLiteral("图书表"), QStringLiteral("会员表"), QStringLiteral("租借表"),
                             QStringLiteral("图书类型表"), QStringLiteral("会员类型表")};

// The longest name the server keeps whole (its NAMEDATALEN less one).
constexpr qsizetype kMaxNameBytes = 63;

// Keeps the tokens together with three parallel per-token edit arrays: text before, text after,
// and a removed flag. Every pass works with positions k among the significant tokens and maps them
// back to token indexes through m_sig.
class Rewriter {
public:
    explicit Rewriter(const QString& sql) : m_tokens(Tokenize(sql)) {
        m_before.resize(m_tokens.size());
        m_after.resize(m_tokens.size());
        m_removed.resize(m_tokens.size(), false);
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            if (m_tokens[i].kind != Tok::Space && m_tokens[i].kind != Tok::Comment)
                m_sig.push_back(i);
        }
    }

    // Drops the k-th significant token and the space after it.
    void RemoveWithSpace(std::size_t k) {
        // For example, in "delete * from t" this removes "*" and the space after it, leaving
        // "delete from t".
        m_removed[m_sig[k]] = true;
        if (m_sig[k] + 1 < m_tokens.size() && m_tokens[m_sig[k] + 1].kind == Tok::Space)
            m_removed[m_sig[k] + 1] = true;
    }

    ServerStatement Run(bool wantKey) {
        ServerStatement out;
        // A text made only of spaces and comments comes back as written, with writes false.
        if (m_sig.empty()) {
            out.text = Join().toUtf8();
            return out;
        }
        const QString verb = Sig(0).text.toLower();
        // ("fetch" reads the rows of a cursor.)
        static const QStringList kReads = {QStringLiteral("select"),  QStringLiteral("values"), QStringLiteral("show"),
                                           QStringLiteral("explain"), QStringLiteral("table"),  QStringLiteral("with"),
                                           QStringLiteral("fetch")};
        // The server's maintenance cannot run inside a transaction block,
        // and changes no row.
        static const QStringList kMaintenance = {QStringLiteral("vacuum"), QStringLiteral("analyze")};
        // Any verb outside the two lists counts as a write, including one the code does not know.
        out.writes = !kReads.contains(verb) && !kMaintenance.contains(verb);

        if (verb == QLatin1String("delete") && m_sig.size() > 2 && IsPunct(Sig(1), '*') && IsWord(Sig(2), "from"_L1))
            RemoveWithSpace(1);
        // A failed statement ends the whole transaction here anyway.
        if ((verb == QLatin1String("insert") || verb == QLatin1String("update")) && m_sig.size() > 3 &&
            IsWord(Sig(1), "or"_L1) && IsWord(Sig(2), "rollback"_L1)) {
            // Requires more than three significant tokens, so something follows "or rollback".
            RemoveWithSpace(1);
            RemoveWithSpace(2);
        }
        // Numbers placeholders in text order. For example, "a = ? and b = ?" becomes "a = $1 and b
        // = $2", and placeholders becomes 2.
        for (std::size_t k = 0; k < m_sig.size(); ++k) {
            Token& t = m_tokens[m_sig[k]];
            if (t.kind == Tok::Placeholder)
                t.text = u'$' + QString::number(++out.placeholders);
        }
        NoLikeEscape();
        if (verb == QLatin1String("select")) {
            // Empty unless the statement is exactly a whole-table count. It is built from the
            // tokens, so Select's additions never reach it.
            out.countedText = WholeTableCount().toUtf8();
            Select();
        }
        // Adds the clause only when no depth-0 "returning" exists already.
        if (verb == QLatin1String("insert") && wantKey && Find("returning"_L1) < 0) {
            std::size_t last = m_sig.size() - 1;
            // The clause goes after the last significant token, or before a trailing ";". For
            // example, "insert into t values (?);" ends as "... values ($1) returning "<key>";".
            if (IsPunct(Sig(last), ';') && last > 0)
                --last;
            m_after[m_sig[last]] += QStringLiteral(" returning \"") + kKeyField + u'"';
            out.returnsKey = true;
        }
        out.text = Join().toUtf8();
        return out;
    }

private:
    const Token& Sig(std::size_t k) const { return m_tokens[m_sig[k]]; }

    // The first significant token at depth 0 that is `word`, from `from` on.
    int Find(QLatin1StringView word, std::size_t from = 0) const {
        for (std::size_t k = from; k < m_sig.size(); ++k) {
            if (Sig(k).depth == 0 && IsWord(Sig(k), word))
                return static_cast<int>(k);
        }
        return -1;
    }
    // "group by" / "order by" at depth 0.
    int FindPair(QLatin1StringView word) const {
        // Steps through each depth-0 occurrence of `word` and passes over any that is not followed
        // directly by "by".
        for (int k = Find(word); k >= 0; k = Find(word, static_cast<std::size_t>(k) + 1)) {
            if (static_cast<std::size_t>(k) + 1 < m_sig.size() && IsWord(Sig(static_cast<std::size_t>(k) + 1), "by"_L1))
                return k;
        }
        return -1;
    }
    // Where the clause starting at `start` ends: the first of the given
    // words (or ";") at depth 0, or the end.
    std::size_t ClauseEnd(std::size_t start, std::initializer_list<QLatin1StringView> words) const {
        // Tokens inside parentheses are skipped. When nothing matches, the result is m_sig.size(),
        // one past the last significant token.
        for (std::size_t k = start; k < m_sig.size(); ++k) {
            if (Sig(k).depth != 0)
                continue;
            if (IsPunct(Sig(k), ';'))
                return k;
            for (QLatin1StringView w : words) {
                if (IsWord(Sig(k), w))
                    return k;
            }
        }
        return m_sig.size();
    }

    // The statement's text from significant token `a` to `b`, as written.
    QString Span(std::size_t a, std::size_t b, bool* hasPlaceholder = nullptr) const {
        QString text;
        // Covers every token between the two, spaces and comments included, but none of the
        // recorded edits. A placeholder is written back as "?" rather than its "$n", and it sets
        // hasPlaceholder.
        for (std::size_t i = m_sig[a]; i <= m_sig[b]; ++i) {
            if (m_tokens[i].kind == Tok::Placeholder && hasPlaceholder)
                *hasPlaceholder = true;
            text += m_tokens[i].kind == Tok::Placeholder ? QStringLiteral("?") : m_tokens[i].text;
        }
        return text.trimmed();
    }

    // Splits significant tokens [a, b) at depth-0 commas.
    std::vector<std::pair<std::size_t, std::size_t>> Items(std::size_t a, std::size_t b) const {
        // The pairs are inclusive, and empty items are dropped. For example, for "a , b ( c , d )"
        // over [0, 8), the inner comma has depth 1, so the items are (0,0) and (2,7).
        std::vector<std::pair<std::size_t, std::size_t>> items;
        std::size_t start = a;
        for (std::size_t k = a; k < b; ++k) {
            if (Sig(k).depth == 0 && IsPunct(Sig(k), ',')) {
                if (k > start)
                    items.emplace_back(start, k - 1);
                start = k + 1;
            }
        }
        if (b > start)
            items.emplace_back(start, b - 1);
        return items;
    }

    void InsertBefore(std::size_t k, const QString& text) {
        // A position past the end places the text after the last significant token. The statement
        // must therefore have at least one significant token.
        if (k < m_sig.size())
            m_before[m_sig[k]] += text + u' ';
        else
            m_after[m_sig.back()] += u' ' + text;
    }

    // The server's like takes "\" as its escape character; the file
    // engine's has none.
    void NoLikeEscape() {
        // The operand must be a single placeholder, string, word or name token. " escape ''" is
        // added after it unless an escape clause follows already. A "not like" is caught through
        // its "like".
        for (std::size_t k = 0; k + 1 < m_sig.size(); ++k) {
            if (!IsWord(Sig(k), "like"_L1))
                continue;
            const Token& operand = Sig(k + 1);
            if (operand.kind != Tok::Placeholder && operand.kind != Tok::String && operand.kind != Tok::Word &&
                operand.kind != Tok::Name)
                continue;
            if (k + 2 < m_sig.size() && IsWord(Sig(k + 2), "escape"_L1))
                continue;
            m_after[m_sig[k + 1]] += QStringLiteral(" escape ''");
        }
    }

    // "select count(*) from <table>" for one of the system's tables: its
    // kept count, or a count of its rows when it has none kept.
    QString WholeTableCount() const {
        // Accepts exactly seven significant tokens, "select count ( * ) from <table>", with an
        // optional trailing ";". Only names listed in kTables are put into the text. The alias
        // "count(*)" matches the name NameExpressions gives the plain count.
        std::size_t size = m_sig.size();
        if (size > 0 && IsPunct(Sig(size - 1), ';'))
            --size;
        if (size != 7 || !IsWord(Sig(1), "count"_L1) || !IsPunct(Sig(2), '(') || !IsPunct(Sig(3), '*') ||
            !IsPunct(Sig(4), ')') || !IsWord(Sig(5), "from"_L1))
            return {};
        const Token& table = Sig(6);
        const QString name = Unquoted(table);
        if ((table.kind != Tok::Word && table.kind != Tok::Name) || !kTables.contains(name))
            return {};
        return QStringLiteral("select coalesce((select n from vx_rowcount where tbl = '%1'), "
                              "(select count(*) from \"%1\")) as \"count(*)\"")
            .arg(name);
    }

    void Select() {
        const int from = Find("from"_L1);
        // Set operations only get the empty-value placement below. The key order and the group
        // order are never added to them.
        const bool setOperation = Find("union"_L1) >= 0 || Find("intersect"_L1) >= 0 || Find("except"_L1) >= 0;
        std::size_t listStart = 1;
        const bool distinct = m_sig.size() > 1 && IsWord(Sig(1), "distinct"_L1);
        if (m_sig.size() > 1 && (distinct || IsWord(Sig(1), "all"_L1)))
            listStart = 2;
        const std::size_t listEnd = from >= 0 ? static_cast<std::size_t>(from) : m_sig.size();
        bool listHasCall = false;
        // Any "(" in the select list counts, whether it opens a call or a subquery.
        for (std::size_t k = listStart; k < listEnd; ++k)
            listHasCall = listHasCall || IsPunct(Sig(k), '(');
        // Runs before any order is added, so it only ever touches the select list.
        NameExpressions(listStart, listEnd);

        const int order = FindPair("order"_L1);
        const int group = FindPair("group"_L1);
        if (order >= 0)
            EmptyFirst(static_cast<std::size_t>(order) + 2);
        if (setOperation)
            return;
        // A grouped select with no order is ordered by its group keys. An ordered one keeps its
        // own order.
        if (group >= 0 && order < 0) {
            OrderByGroups(static_cast<std::size_t>(group) + 2);
            return;
        }
        // Key order is skipped for distinct, calls in the list, grouping and any depth-0 "for"
        // clause.
        if (from < 0 || distinct || listHasCall || group >= 0 || Find("for"_L1) >= 0)
            return;
        // One table of the system, nothing joined.
        const std::size_t tableAt = static_cast<std::size_t>(from) + 1;
        if (tableAt >= m_sig.size())
            return;
        const Token& table = Sig(tableAt);
        if ((table.kind != Tok::Word && table.kind != Tok::Name) || !kTables.contains(Unquoted(table)))
            return;
        if (tableAt + 1 < m_sig.size()) {
            const Token& next = Sig(tableAt + 1);
            // An alias, a join or another table after the table name stops the rewrite.
            if (!IsWord(next, "where"_L1) && !IsWord(next, "order"_L1) && !IsWord(next, "limit"_L1) &&
                !IsWord(next, "offset"_L1) && !IsPunct(next, ';'))
                return;
        }
        if (order < 0) {
            // For example, "select * from t where a = ? limit 5" becomes "... where a = $1 order
            // by <key> limit 5".
            InsertBefore(ClauseEnd(tableAt, {"limit"_L1, "offset"_L1}), QStringLiteral("order by ") + kKeyField);
            return;
        }
        // Ties in key order, in the direction of the last term.
        const std::size_t start = static_cast<std::size_t>(order) + 2;
        const std::size_t end = ClauseEnd(start, {"limit"_L1, "offset"_L1});
        const auto terms = Items(start, end);
        if (terms.empty())
            return;
        const auto [a, b] = terms.back();
        // The key is already the last term, so ties cannot occur.
        if (IsKeyTerm(a, b))
            return;
        bool descending = false;
        for (std::size_t k = a; k <= b; ++k)
            descending = descending || (Sig(k).depth == 0 && IsWord(Sig(k), "desc"_L1));
        // The key is appended after the last term, after any " nulls" text EmptyFirst put there.
        // For example, "order by name desc" ends as "order by name desc nulls last, <key> desc".
        m_after[m_sig[b]] += QStringLiteral(", ") + kKeyField + (descending ? QStringLiteral(" desc") : QString());
    }

    // An order term that is the key alone, in either direction.
    bool IsKeyTerm(std::size_t a, std::size_t b) const {
        // The key, quoted or not, alone or followed only by asc or desc. Anything else, such as
        // "<key> nulls first", is not a key term.
        return Unquoted(Sig(a)) == kKeyField &&
               (a == b || (a + 1 == b && (IsWord(Sig(b), "asc"_L1) || IsWord(Sig(b), "desc"_L1))));
    }

    // The file engine sorts empty values before all others: first in an
    // ascending order, last in a descending one.
    void EmptyFirst(std::size_t start) {
        // A term that already says "nulls" is left alone.
        const std::size_t end = ClauseEnd(start, {"limit"_L1, "offset"_L1, "for"_L1});
        for (const auto& [a, b] : Items(start, end)) {
            bool descending = false, placed = false;
            for (std::size_t k = a; k <= b; ++k) {
                descending = descending || (Sig(k).depth == 0 && IsWord(Sig(k), "desc"_L1));
                placed = placed || (Sig(k).depth == 0 && IsWord(Sig(k), "nulls"_L1));
            }
            // The key is never empty: left as it is, the order is that of
            // the key's own index, and no sort is needed.
            if (!placed && !(IsKeyTerm(a, b) && Find("join"_L1) < 0))
                m_after[m_sig[b]] += descending ? QStringLiteral(" nulls last") : QStringLiteral(" nulls first");
        }
    }

    void OrderByGroups(std::size_t start) {
        // The order goes after any having clause but before limit or offset. For example, "group
        // by a having count(*) > 1" gains " order by a nulls first".
        const std::size_t end = ClauseEnd(start, {"having"_L1, "limit"_L1, "offset"_L1});
        QStringList keys;
        for (const auto& [a, b] : Items(start, end)) {
            bool placeholder = false;
            keys.append(Span(a, b, &placeholder) + QStringLiteral(" nulls first"));
            // One placeholder among the group keys gives up the whole order.
            if (placeholder)
                return;
        }
        if (keys.isEmpty())
            return;
        InsertBefore(ClauseEnd(start, {"limit"_L1, "offset"_L1}), QStringLiteral("order by ") + keys.join(u','));
    }

    // An expression without a name is named by its own text.
    void NameExpressions(std::size_t a, std::size_t b) {
        // An item already holding a depth-0 "as" keeps its name.
        for (const auto& [first, last] : Items(a, b)) {
            bool named = false;
            for (std::size_t k = first; k <= last; ++k)
                named = named || (Sig(k).depth == 0 && IsWord(Sig(k), "as"_L1));
            if (named)
                continue;
            const std::size_t count = last - first + 1;
            const Token& end = Sig(last);
            const auto isName = [](const Token& t) {
                // A word starting with a digit is a number, not a name.
                return t.kind == Tok::Name || (t.kind == Tok::Word && !t.text.at(0).isDigit());
            };
            if (count == 1 && (isName(end) || IsPunct(end, '*')))
                continue; // a column or "*"
            if (count == 3 && isName(Sig(first)) && IsPunct(Sig(first + 1), '.') && (isName(end) || IsPunct(end, '*')))
                continue; // table.column
            // The "expression alias" form without "as", for example "count(*) n" or "a b".
            if (count >= 2 && isName(end) && Sig(last - 1).depth == 0 &&
                (IsPunct(Sig(last - 1), ')') || isName(Sig(last - 1)) || Sig(last - 1).kind == Tok::String))
                continue; // named without "as"
            QString text = Span(first, last);
            // A name longer than 63 UTF-8 bytes is left unnamed rather than cut short by the
            // server. The text is the expression as written, trimmed, with "?" for its
            // placeholders.
            if (text.toUtf8().size() > kMaxNameBytes)
                continue;
            text.replace(u'"', QStringLiteral("\"\""));
            // For example, "count(*)" becomes count(*) as "count(*)", and a double quote inside
            // the name is doubled.
            m_after[m_sig[last]] += QStringLiteral(" as \"") + text + u'"';
        }
    }

    QString Join() const {
        QString text;
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            // Removed tokens still emit their before and after text, so added text survives a
            // removal.
            text += m_before[i];
            if (!m_removed[i])
                text += m_tokens[i].text;
            text += m_after[i];
        }
        return text;
    }

    // m_before, m_after and m_removed always have one entry per token, as sized in the
    // constructor.
    std::vector<Token> m_tokens;
    std::vector<std::size_t> m_sig; // indexes of tokens other than spaces and comments
    std::vector<QString> m_before;
    std::vector<QString> m_after;
    std::vector<bool> m_removed;
};

} // namespace

ServerStatement TranslateForServer(const QString& sql, bool wantKey) {
    // No state is kept between calls, so each statement is rewritten on its own.
    return Rewriter(sql).Run(wantKey);
}

} // namespace vx::store
