#include "core/filemask.h"

#include <QChar>

namespace {

// The code point at Pos of S; Pos moves behind it. A lone surrogate counts as one character.
char32_t NextChar(QStringView S, qsizetype &Pos)
{
  const char16_t high = S[Pos].unicode();
  ++Pos;
  if (QChar::isHighSurrogate(high) && Pos < S.size() && QChar::isLowSurrogate(S[Pos].unicode())) {
    const char16_t low = S[Pos].unicode();
    ++Pos;
    return QChar::surrogateToUcs4(high, low);
  }
  return high;
}

}  // namespace

TFileMask::TFileMask(QStringView Mask)
{
  qsizetype pos = 0;
  const qsizetype len = Mask.size();
  while (pos < len) {
    const char32_t c = NextChar(Mask, pos);
    if (c == U'*') {
      // Runs of stars are one star.
      if (FTokens.empty() || FTokens.back().Kind != TKind::Star)
        FTokens.push_back({TKind::Star, false, 0, 0, 0});
    } else if (c == U'?') {
      FTokens.push_back({TKind::AnyChar, false, 0, 0, 0});
    } else if (c == U'[') {
      TToken token{TKind::Set, false, 0, static_cast<int>(FRanges.size()), 0};
      if (pos < len && Mask[pos] == u'!') {
        token.Negated = true;
        ++pos;
      }
      bool closed = false;
      bool first = true;
      while (pos < len) {
        const char32_t low = NextChar(Mask, pos);
        if (low == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        char32_t high = low;
        // "a-z" is a range unless the "-" is the last member ("a-]").
        if (pos + 1 < len && Mask[pos] == u'-' && Mask[pos + 1] != u']') {
          ++pos;
          high = NextChar(Mask, pos);
          if (high < low) {
            FValid = false;
            return;
          }
        }
        FRanges.push_back({low, high});
        ++token.Count;
      }
      if (!closed) {
        FValid = false;
        return;
      }
      FTokens.push_back(token);
    } else {
      FTokens.push_back({TKind::Literal, false, QChar::toCaseFolded(c), 0, 0});
    }
  }
  const qsizetype n = static_cast<qsizetype>(FTokens.size());
  FAnyExtension = n >= 2 && FTokens[n - 1].Kind == TKind::Star &&
                  FTokens[n - 2].Kind == TKind::Literal && FTokens[n - 2].Char == U'.';
}

bool TFileMask::InSet(const TToken &Token, char32_t C) const
{
  const char32_t folded = QChar::toCaseFolded(C);
  const char32_t upper = QChar::toUpper(C);
  const char32_t lower = QChar::toLower(C);
  for (int i = Token.First; i < Token.First + Token.Count; ++i) {
    const TRange &r = FRanges[i];
    auto in = [&r](char32_t x) { return x >= r.Low && x <= r.High; };
    if (in(C) || in(folded) || in(upper) || in(lower))
      return true;
  }
  return false;
}

bool TFileMask::MatchesToken(const TToken &Token, char32_t C) const
{
  switch (Token.Kind) {
    case TKind::AnyChar:
      return true;
    case TKind::Literal:
      return QChar::toCaseFolded(C) == Token.Char;
    case TKind::Set:
      return InSet(Token, C) != Token.Negated;
    case TKind::Star:
      break;
  }
  return false;
}

// Greedy matching that, on a mismatch, goes back to the last star and lets it take one more
// character. Only the last star needs revisiting: whatever an earlier star could still absorb,
// the last one can absorb as well, so no earlier choice has to be undone.
bool TFileMask::MatchTokens(qsizetype TokenCount, QStringView Name) const
{
  qsizetype ti = 0;
  qsizetype ni = 0;
  qsizetype starToken = -1;
  qsizetype starName = 0;
  const qsizetype len = Name.size();
  while (ni < len) {
    if (ti < TokenCount) {
      const TToken &token = FTokens[ti];
      if (token.Kind == TKind::Star) {
        starToken = ti++;
        starName = ni;
        continue;
      }
      qsizetype next = ni;
      if (MatchesToken(token, NextChar(Name, next))) {
        ++ti;
        ni = next;
        continue;
      }
    }
    if (starToken < 0)
      return false;
    // The star takes one more character.
    NextChar(Name, starName);
    ti = starToken + 1;
    ni = starName;
  }
  while (ti < TokenCount && FTokens[ti].Kind == TKind::Star)
    ++ti;
  return ti == TokenCount;
}

bool TFileMask::Matches(QStringView Name) const
{
  if (!FValid)
    return false;
  const qsizetype n = static_cast<qsizetype>(FTokens.size());
  if (MatchTokens(n, Name))
    return true;
  return FAnyExtension && !HasFileExtension(Name) && MatchTokens(n - 2, Name);
}

bool MatchesMask(QStringView Name, QStringView Mask)
{
  return TFileMask(Mask).Matches(Name);
}

bool IsValidMask(QStringView Mask)
{
  return TFileMask(Mask).IsValid();
}

bool HasFileExtension(QStringView Name)
{
  for (qsizetype i = Name.size() - 1; i >= 0; --i) {
    if (Name[i] == u'.')
      return true;
    if (Name[i] == u'/')
      return false;
  }
  return false;
}
