// The suffix template that the main backup program appends to the names of older versions of a
// file (its security copies), such as "bak-#": "#" stands for a counter and "%" begins a date or
// time placeholder. The restore program recognises such copies and restores them under the name
// of the file they were made from.
#pragma once

#include <QString>

// The template's fixed leading part: the text before the first "%" when there is one, else the
// text before the first "#" when there is one, else the whole template.
QString GetSuffixBase(const QString &Template);

// FileName without the backup suffix of Template. The marker is "." followed by the template's
// base, looked up without regard to case; the suffix runs from the last marker up to the next
// "." (or the end), and it must stand at the end of the name or before the name's last extension
// only: "report.bak-3.doc" and "report.doc.BAK-12" both give "report.doc". A name without such a
// suffix, and every name when the base is empty (a template that begins with "%"), comes back
// unchanged, so a name's own extension is never cut.
QString RemoveBackupSuffix(const QString &FileName, const QString &Template);

// The file mask of the backup copies made with Template: "*." followed by the text before the
// first "#" and "*" when the template holds a "#" ("bak-#" gives "*.bak-*"), else the template
// itself.
QString BackupCopyMask(const QString &Template);
