// What a folder scan on the GUI thread (a preview, the search through scheduled backups) tells
// its window and asks it: the window shows the lines in its status window and answers whether
// Cancel was pressed. Scans run without widgets; tests put a recorder in the window's place.
#pragma once

#include <QString>

class TScanStatus {
 public:
  virtual ~TScanStatus() = default;
  // The scan begins (the status window appears) and ends (it goes, also after Cancel).
  virtual void Begin() {}
  virtual void End() {}
  // The status line (what is being searched) and the information line (what was found).
  virtual void SetStatus(const QString &Text) { (void)Text; }
  virtual void SetInfo(const QString &Text) { (void)Text; }
  // Asked after every entry: the window handles the messages that wait (so Cancel can be
  // pressed); true from the moment Cancel was pressed on.
  virtual bool Stopped() = 0;
};

// Begins the scan of Status (may be null) now and ends it when the scope is left, also by an
// exception.
class TScanScope {
 public:
  explicit TScanScope(TScanStatus *Status) : FStatus(Status)
  {
    if (FStatus)
      FStatus->Begin();
  }
  ~TScanScope()
  {
    if (FStatus)
      FStatus->End();
  }
  TScanScope(const TScanScope &) = delete;
  TScanScope &operator=(const TScanScope &) = delete;

 private:
  TScanStatus *FStatus;
};
