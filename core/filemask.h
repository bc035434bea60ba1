// File-name masks, matched without regard to case.
//
// Mask syntax:
//   *        any run of characters, the empty run included; it crosses "/" and "."
//   ?        exactly one character
//   [set]    one character of the set: single characters and ranges such as a-z, e.g. [a-cx];
//            "[!set]" is one character that is not in the set. A "]" right after "[" or "[!"
//            is a member; a "-" first or last in the set is a member; a range whose end lies
//            below its start, and a "[" without its closing "]", make the mask malformed
//   other    the character itself ("\" included: there are no escapes)
//
// Characters are Unicode code points (a surrogate pair is one character) compared after case
// folding; in sets a character also matches when its upper- or lower-case form is a member.
//
// Any extension: a mask that ends with ".*" also matches a name without an extension (no "."
// after the last "/") when the mask in front of the ".*" matches the whole name. So "*.*"
// matches every name and "readme.*" matches "readme" as well as "readme.txt". To ask for a dot
// in any case, write it as a set: "*[.]*".
//
// Matching runs in O(mask length x name length) time; TFileMask::Matches allocates nothing,
// MatchesMask parses the mask on every call.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// A mask parsed once, for matching many names.
class TFileMask {
 public:
  explicit TFileMask(QStringView Mask);

  // False when the mask is malformed; a malformed mask matches nothing.
  bool IsValid() const { return FValid; }
  bool Matches(QStringView Name) const;

 private:
  enum class TKind : unsigned char { Literal, AnyChar, Star, Set };
  struct TToken {
    TKind Kind;
    bool Negated;     // Set: "[!...]"
    char32_t Char;    // Literal: the case-folded character
    int First, Count; // Set: its ranges in FRanges
  };
  struct TRange {
    char32_t Low, High;
  };

  bool MatchTokens(qsizetype TokenCount, QStringView Name) const;
  bool MatchesToken(const TToken &Token, char32_t C) const;
  bool InSet(const TToken &Token, char32_t C) const;

  std::vector<TToken> FTokens;
  std::vector<TRange> FRanges;
  bool FValid = true;
  bool FAnyExtension = false;  // the mask ends with ".*"
};

// True when Name matches Mask; false for a malformed mask.
bool MatchesMask(QStringView Name, QStringView Mask);
// True when Mask is well formed.
bool IsValidMask(QStringView Mask);
// True when Name has an extension: a "." after its last "/" (so "name." has one, the empty
// one, and ".profile" has the extension ".profile").
bool HasFileExtension(QStringView Name);
