// SPDX-License-Identifier: Apache-2.0
#include "protocol/ScanPattern.h"

#include <vector>

namespace {

/// One position of a pattern: a character, a class of characters, or a run.
struct Token
{
    enum Kind { Literal, AnyOne, Digit, List, Star } kind = Literal;
    QChar cLiteral;
    QString szList;   ///< characters and ranges, "A-Z" as three characters
    bool bNegated = false;
};

bool inList(const Token &token, QChar c)
{
    const QString &list = token.szList;
    bool bFound = false;
    for (qsizetype i = 0; i < list.size() && !bFound; ++i) {
        const bool bRange = i + 2 < list.size() && list.at(i + 1) == QLatin1Char('-');
        if (bRange) {
            bFound = c >= list.at(i) && c <= list.at(i + 2);
            i += 2;
        } else {
            bFound = c == list.at(i);
        }
    }
    return bFound != token.bNegated;
}

bool matchesOne(const Token &token, QChar c)
{
    switch (token.kind) {
    case Token::Literal: return c == token.cLiteral;
    case Token::AnyOne: return true;
    case Token::Digit: return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case Token::List: return inList(token, c);
    case Token::Star: return false;
    }
    return false;
}

/// Reads the list that opens at szPattern[i] ("["); false when it never closes.
bool readList(const QString &szPattern, qsizetype &i, Token &token)
{
    qsizetype j = i + 1;
    token.kind = Token::List;
    token.bNegated = j < szPattern.size() && szPattern.at(j) == QLatin1Char('!');
    if (token.bNegated)
        ++j;
    const qsizetype close = szPattern.indexOf(QLatin1Char(']'), j);
    if (close < 0)
        return false;
    token.szList = szPattern.mid(j, close - j);
    i = close;
    return true;
}

std::vector<Token> tokenize(const QString &szPattern)
{
    std::vector<Token> tokens;
    for (qsizetype i = 0; i < szPattern.size(); ++i) {
        const QChar c = szPattern.at(i);
        Token token;
        if (c == QLatin1Char('*')) {
            if (!tokens.empty() && tokens.back().kind == Token::Star)
                continue;
            token.kind = Token::Star;
        } else if (c == QLatin1Char('?')) {
            token.kind = Token::AnyOne;
        } else if (c == QLatin1Char('#')) {
            token.kind = Token::Digit;
        } else if (c != QLatin1Char('[') || !readList(szPattern, i, token)) {
            token = Token();
            token.cLiteral = c;
        }
        tokens.push_back(token);
    }
    return tokens;
}

} // namespace

bool ScanPattern::Matches(const QString &szText, const QString &szPattern)
{
    const std::vector<Token> tokens = tokenize(szPattern);
    const size_t m = tokens.size();
    size_t p = 0;
    qsizetype t = 0;
    // Every token but "*" takes one character, so going back to the last "*"
    // and letting it take one more is enough: no earlier choice needs undoing.
    size_t star = m;
    qsizetype starText = 0;
    while (t < szText.size()) {
        if (p < m && tokens[p].kind == Token::Star) {
            star = p++;
            starText = t;
        } else if (p < m && matchesOne(tokens[p], szText.at(t))) {
            ++p;
            ++t;
        } else if (star < m) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < m && tokens[p].kind == Token::Star)
        ++p;
    return p == m;
}

bool ScanPattern::Accepts(const QString &szAnswer, const QString &szCheck)
{
    // A poll that failed answers nothing; that is never a reader.
    if (szAnswer.isEmpty())
        return false;
    return szAnswer.contains(szCheck) || Matches(szAnswer, szCheck);
}
