// Unique names for temporary files: random letters and digits, and the loop that takes a new
// name until one is free.
#pragma once

#include <QByteArray>

#include <functional>

// Count random letters and digits (a-z, 0-9): the part of a temporary name that makes it unique.
QByteArray RandomNamePart(int Count);

// The name of a temporary file beside a target, as the copy routines make them: ".cpy-", twelve
// random letters and digits, ".tmp".
QByteArray TempLeafName();

// Calls Create with new names (Prefix, twelve random letters and digits, Suffix) until it gives
// a non-negative result or fails (-1) with another error than EEXIST or EINTR; after 100 taken
// names errno is EEXIST. Returns Create's last result; Name receives the name it succeeded with.
int CreateUniquelyNamed(const QByteArray &Prefix, const QByteArray &Suffix,
                        const std::function<int(const QByteArray &Name)> &Create, QByteArray &Name);
