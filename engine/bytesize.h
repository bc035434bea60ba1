// Ordering of size texts, for lists that show file sizes as text with unit prefixes.
#pragma once

#include <QString>

// Reads A and B as byte sizes (StrToByteSize with the locale's decimal separator: "1.5 KB" is
// 1,500, "1.5 KiB" 1,536; a text that does not read as a size counts as 0) and gives -1, 0 or 1
// as the first is smaller than, equal to or greater than the second.
int CompareByteSizeText(const QString &A, const QString &B);
