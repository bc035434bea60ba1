// Pholix's part of the record of what a run makes and removes again itself
// (engine/streams/workfilerecord.h): where the records are kept and which folder a run's
// leftovers are looked for below. The fixed part of the destination (the folder above its first
// date placeholder) is that folder: a dated destination writes another folder each day.
#pragma once

#include <QString>

namespace pholix {

// The folder of the records in the program's data folder (empty without one).
QString PholixRecordFolder(const QString &DataFolder);

// The part of the destination text Destination that every run from the device DeviceName
// writes below: the folder above its first component with a date placeholder, the whole of it
// without one; "%device%" expanded.
QString FixedDestinationFolder(const QString &Destination, const QString &DeviceName);

}  // namespace pholix
