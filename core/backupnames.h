// Names of backup copies and kept versions. Quillory keeps older versions of a file (its
// security copies) under the file's name with a suffix made from a template such as "bak-#":
// "#" stands for a counter and "%" begins a date or time placeholder. Kavrin names its numbered
// versions by the default template, and Mendral recognises such copies and restores them under
// the name of the file they were made from.
#pragma once

#include <QString>

// The template of the suffix when the settings name none.
inline constexpr char DefaultBakSuffix[] = "bak-#";

// RemoveFileExtension(Name) + Suffix + E, where E is Ext when Ext is empty or begins with ".",
// else "." + Ext.
QString InsertNameSuffix(const QString &Name, const QString &Suffix, const QString &Ext);
// Suffix before the extension of the last component: "report.txt" with ".bak-2" gives
// "report.bak-2.txt", "README" gives "README.bak-2", "name." gives "name.bak-2". The leading
// dot of a hidden name begins no extension: ".profile" gives ".profile.bak-2".
QString InsertNameSuffix(const QString &Name, const QString &Suffix);

// The name of version N of the file Name, made by the default template: "." + the template
// with N for "#" inserted before the extension ("report.doc", 3 gives "report.bak-3.doc").
// RemoveBackupSuffix with the default template gives Name back.
QString BackupVersionName(const QString &Name, int N);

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
