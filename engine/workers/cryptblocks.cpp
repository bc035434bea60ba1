// The workers' block loop over AES streams: pause, cancel and progress between the blocks that
// the encryption object moves.
#include "engine/workers/copythread.h"

#include "core/crypt.h"

TOpResult TCopyThread::RunCryptPass(TEncryptionPass &Pass, TFileAction Action, bool SpeedLimit)
{
  if (!Pass.Begin())
    return orError;
  for (;;) {
    WaitIfPaused();
    if (!Pass.Next())
      break;
    DoProgress(Action, Pass.Total(), SpeedLimit);
    if (FUserBreak.load())
      return orUserBreak;
  }
  return Pass.End() ? orOk : orError;
}

TOpResult TCopyThread::EncryptBlocks(TStream &Source, TStream &Dest, bool SpeedLimit)
{
  TEncryptionPass pass(*FCrypting, Source, Dest);
  return RunCryptPass(pass, acEncrypt, SpeedLimit);
}

TOpResult TCopyThread::DecryptBlocks(TStream &Source, TStream *Dest, int64_t SLength,
                                     bool SpeedLimit)
{
  TEncryptionPass pass(*FCrypting, Source, Dest, SLength);
  return RunCryptPass(pass, acDecrypt, SpeedLimit);
}
