// The lines of a preview of what a restore would take (previewscan.h makes them, the preview
// dialog previewdlg.h shows them).
//
// Lines (the first character decides): "*" a folder line (the rest is the folder, FileCount the
// number of its files); "#" a marked (excluded) item; anything else (a blank) a file line whose
// rest is name "|" date "|" size.
#pragma once

#include <QList>
#include <QString>

struct TPreviewLine {
  QString Text;
  int FileCount = 0;
};
using TPreviewList = QList<TPreviewLine>;

enum TPreviewOption { poExclude, poNotEmpty, poNoDirSel, poShowCrTm };
using TPreviewOptions = unsigned;  // bit n for option n
constexpr TPreviewOptions PreviewOption(TPreviewOption Option)
{
  return 1u << Option;
}
