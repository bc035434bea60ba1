// A user-defined filter for texts, normally file or folder names: either one regular expression
// or a list of file masks (see filemask.h), with a mode that lets everything pass, only matching
// texts or only texts that do not match.
//
// Mask list syntax: items separated by the separator ("|"). A "+" as the very first character
// of the list combines the items with AND (all must match), otherwise they combine with OR (one
// must match). An item that begins with "!" is negated. Empty items are ignored; a list without
// any non-empty item matches every text. Masks always ignore case.
//
// A file filter treats the items as file-name masks: setting the list gives every non-empty item
// without an extension the extension ".*" ("readme" becomes "readme.*", which by the mask rules
// matches "readme" with any extension or none), and an item that ends with "." matches names
// without extension ("*." matches "Makefile" but not "make.bat").
//
// Usage: create; set Regular and Mode, then Filter (catching EFilterError); call MatchesFilter
// for each text. Regular must be set before Filter, since the value is taken as a regular
// expression or a mask list according to Regular at that moment.
//
// MatchesFilter never throws. A filter is used by one thread at a time.
#pragma once

#include "core/exceptions.h"
#include "core/filemask.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>

#include <vector>

enum TFilterMode {
  fmOff = 0,      // every text passes
  fmInclude = 1,  // only texts that match pass
  fmExclude = 2,  // only texts that do not match pass
};

// Raised by TTextFilter::SetFilter with "Illegal regular expression!" or "Illegal mask!".
class EFilterError : public Exception {
 public:
  using Exception::Exception;
};

class TTextFilter {
 public:
  // AIsFileFilter: the texts are file names (see above). AIgnoreCase: regular expressions
  // ignore case. The filter starts as after Reset, with the separator "|" and an empty regular
  // expression (which matches every text).
  TTextFilter(bool AIsFileFilter, bool AIgnoreCase);
  TTextFilter(const TTextFilter &) = delete;
  TTextFilter &operator=(const TTextFilter &) = delete;

  // Regular false, Mode fmOff, mask list "*". The regular expression and the separator stay.
  void Reset();
  // Copies Regular, Mode, the mask list and the separator of AFilter; not its regular
  // expression, its file-filter flag or its case option.
  void Assign(const TTextFilter &AFilter);

  // The regular expression when Regular, else the mask list.
  QString Filter() const;
  // Regular: an empty value gives "."; a pattern that does not compile leaves "." and raises
  // EFilterError "Illegal regular expression!". Mask list: an empty value gives "*"; in a file
  // filter items without extension get ".*"; a malformed item leaves "*" and raises
  // EFilterError "Illegal mask!". Mode is never changed.
  void SetFilter(const QString &Value);

  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode AMode) { FMode = AMode; }
  bool Regular() const { return FRegExp; }
  void SetRegular(bool ARegular) { FRegExp = ARegular; }
  QChar Separator() const { return FSep; }
  void SetSeparator(QChar ASep);
  bool IsFileFilter() const { return FIsFileFilter; }
  bool IgnoreCase() const { return FIgnoreCase; }

  // The filter text that lets everything pass: "." when Regular, else "*".
  QString MatchAll() const;

  // True when AText passes the filter in its mode (always with fmOff). A regular expression
  // passes a text in which it finds a match anywhere.
  bool MatchesFilter(const QString &AText) const;

 private:
  struct TItem {
    TFileMask Mask;
    bool Negated;
    bool EndsWithDot;
  };

  // Rebuilds FItems and FAnd from FMask and FSep.
  void CompileMasks();
  bool MatchesMaskList(const QString &AText) const;

  bool FRegExp = false;
  bool FIsFileFilter;
  bool FIgnoreCase;
  TFilterMode FMode = fmOff;
  QString FMask;
  QChar FSep = u'|';
  QRegularExpression FRegEx;

  // The mask list parsed: its non-empty items and whether they combine with AND.
  std::vector<TItem> FItems;
  bool FAnd = false;
};
