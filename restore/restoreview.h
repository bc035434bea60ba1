// What a restore run shows in its window besides questions and messages (those go through the
// program layer's TPrompts): the file being restored, the count label, the worker's progress and
// whether a run is going. The window implements it with its labels and its progress bar; a run
// without a view shows nothing of this.
#pragma once

#include <QString>
#include <cstdint>

class TRestoreView {
 public:
  virtual ~TRestoreView() = default;
  // The file being restored (empty at the end of a run).
  virtual void ShowFile(const QString &Name) { (void)Name; }
  // The text of the count label.
  virtual void ShowCount(const QString &Text) { (void)Text; }
  // The worker's progress: Action is a TFileAction with its Count; Action 0 with Count 0 resets
  // the bar, a negative Action sets it to Count percent.
  virtual void ShowProgress(int Action, int64_t Count) { (void)Action, (void)Count; }
  // A run started (true) or returned to idle (false).
  virtual void RunStateChanged(bool Running) { (void)Running; }
};
