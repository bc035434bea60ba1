// What a program says and does about a record of an unfinished run that it does not trust
// (platform/runrecord.h): the record is set aside beside itself, never read or acted on, and
// one line tells the user why.
#pragma once

#include "platform/runrecord.h"

#include <QString>

// The reason Why in the user's words ("it belongs to another account").
QString RecordTrustText(platform::RecordTrust Why);

// Sets the record Path aside (platform::SetFileAside) because of Why, and returns the line that
// says so: which record, why, and where it went (or why it stays).
// Of the records set aside from Path, the newest KeptRecordsAside stay.
QString SetRecordAside(const QString &Path, platform::RecordTrust Why);
inline constexpr int KeptRecordsAside = 3;
