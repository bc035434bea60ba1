// zlib's text for one of its result codes, as the compression streams raise it ("data error",
// "need dictionary", ...); empty for Z_OK and codes zlib does not name.
#pragma once

#include <QString>

QString ZlibResultText(int Result);
