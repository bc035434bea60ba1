// Streams: sequential and random access to bytes, read and written in blocks.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Base of every stream. Read and Write move as many bytes as they can and return the count
// (Read returns 0 at the end; a short count is not an error in itself); failures raise the
// stream's exception. Callers loop until they have what they need.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual int64_t Read(void *Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void *Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize) = 0;

  // Reads until Count bytes are there or the stream ends; returns the count read.
  int64_t ReadFully(void *Buffer, int64_t Count);
  // Writes all Count bytes or raises EStreamError.
  void WriteBuffer(const void *Buffer, int64_t Count);
  // Reads exactly Count bytes or raises EStreamError.
  void ReadBuffer(void *Buffer, int64_t Count);
  // Copies Count bytes from Source (all of the rest when Count is 0); returns the count.
  int64_t CopyFrom(TStream &Source, int64_t Count);
};

// Bytes in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(const QByteArray &Data) : FData(Data) {}
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FData.size(); }
  void SetSize(int64_t NewSize) override;
  void Clear();
  const QByteArray &Data() const { return FData; }

 private:
  QByteArray FData;
  int64_t FPosition = 0;
};

// A stream over a POSIX file descriptor; it owns the descriptor and closes it when destroyed.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int Handle) : FHandle(Handle) {}
  ~THandleStream() override;
  THandleStream(const THandleStream &) = delete;
  THandleStream &operator=(const THandleStream &) = delete;

  int Handle() const { return FHandle; }
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

 protected:
  // Raises the stream's exception for a failed call; errno holds the reason.
  virtual void RaiseLastError(const char *Operation);
  int FHandle;
};
