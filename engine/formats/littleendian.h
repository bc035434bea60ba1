// Little-endian integers, as every format of the engine stores them (gzip, zip, encrypted
// files): one way to read them from bytes and one way to build records of them.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace le {

inline uint16_t Get16(const uint8_t *P) { return uint16_t(P[0] | (P[1] << 8)); }

inline uint32_t Get32(const uint8_t *P)
{
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

inline uint64_t Get64(const uint8_t *P) { return uint64_t(Get32(P)) | (uint64_t(Get32(P + 4)) << 32); }

// Writes the Width (1 to 8) low bytes of Value at Out.
inline void Put(uint8_t *Out, uint64_t Value, int Width)
{
  for (int i = 0; i < Width; ++i)
    Out[i] = uint8_t(Value >> (8 * i));
}

// Reads fields one after the other from a buffer and never past its end: a field that does not
// fit reads as 0 and marks the reader as overrun, so a parser checks once, after the fields.
class TReader {
 public:
  TReader(const uint8_t *Data, int64_t Size) : FData(Data), FSize(Size < 0 ? 0 : Size) {}

  uint8_t U8() { return Fits(1) ? FData[FPos++] : 0; }
  uint16_t U16() { return Fits(2) ? Take(Get16(FData + FPos), 2) : 0; }
  uint32_t U32() { return Fits(4) ? Take(Get32(FData + FPos), 4) : 0; }
  uint64_t U64() { return Fits(8) ? Take(Get64(FData + FPos), 8) : 0; }
  // The next Count bytes (empty and overrun when fewer are left).
  QByteArray Bytes(int64_t Count)
  {
    if (!Fits(Count))
      return QByteArray();
    const QByteArray value(reinterpret_cast<const char *>(FData + FPos), qsizetype(Count));
    FPos += Count;
    return value;
  }
  void Skip(int64_t Count)
  {
    if (Fits(Count))
      FPos += Count;
  }

  int64_t Pos() const { return FPos; }
  int64_t Left() const { return FSize - FPos; }
  bool Overrun() const { return FOverrun; }

 private:
  bool Fits(int64_t Count)
  {
    if (Count >= 0 && Count <= FSize - FPos)
      return true;
    FOverrun = true;
    FPos = FSize;
    return false;
  }
  template <typename T>
  T Take(T Value, int Width)
  {
    FPos += Width;
    return Value;
  }

  const uint8_t *FData;
  int64_t FSize;
  int64_t FPos = 0;
  bool FOverrun = false;
};

// A record under construction.
class TWriter {
 public:
  TWriter &U8(uint64_t Value) { return Put(Value, 1); }
  TWriter &U16(uint64_t Value) { return Put(Value, 2); }
  TWriter &U32(uint64_t Value) { return Put(Value, 4); }
  TWriter &U64(uint64_t Value) { return Put(Value, 8); }
  TWriter &Bytes(const QByteArray &Value)
  {
    FData.append(Value);
    return *this;
  }
  const QByteArray &Data() const { return FData; }

 private:
  TWriter &Put(uint64_t Value, int Width)
  {
    uint8_t bytes[8];
    le::Put(bytes, Value, Width);
    FData.append(reinterpret_cast<const char *>(bytes), Width);
    return *this;
  }

  QByteArray FData;
};

}  // namespace le
