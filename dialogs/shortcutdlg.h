// The desktop-shortcut form: which backup groups a shortcut starts and with which start options
// (what follows the backups, log, screen lock, the error-action mask, the settings file). The
// options themselves are read and written by TStartOptions (startoptions.h); the form shows them
// in its controls. Translated in the program's default text domain. GUI thread only.
#pragma once

#include "dialogs/startoptions.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRadioGroup;

class TShortcutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShortcutDialog(QWidget *Parent = nullptr);

  // Shows the form with the caption ATitle, the OK button labelled APrompt ("OK" when empty),
  // the name field labelled ACaption holding AName, the groups of ConfigList (comma text; empty
  // entries left out) to choose from, the lock-screen box only with AShowLock, and the controls
  // preset from CmdLine (ParseStartOptions, on top of: no group, action "None", no log, no lock,
  // mask 0, no settings file). On OK AName becomes the name typed and CmdLine the chosen groups,
  // each followed by a blank, then BuildStartOptions; the result is true. Otherwise both stay and
  // the result is false.
  bool Execute(const QString &ATitle, const QString &ACaption, bool AShowLock,
               const QString &ConfigList, QString &AName, QString &CmdLine, const QString &APrompt);
  // Execute's steps without the modal loop: Load fills the form for these arguments, Collect
  // gives the name typed and the command line after OK.
  void Load(const QString &ATitle, const QString &ACaption, bool AShowLock,
            const QString &ConfigList, const QString &AName, const QString &CmdLine,
            const QString &APrompt);
  void Collect(QString &AName, QString &CmdLine) const;

  // The options the controls show: the selected groups in list order, the action, the boxes
  // (a hidden lock-screen box keeps the state it was given), the mask and the settings file.
  TStartOptions Options() const;
  // Shows Options in the controls: every listed group that Options names (without regard to
  // case) is selected, the others keep their state; the lock-screen box is checked by
  // Options.LockScreen also while it is hidden (the scheduled tasks' form), so that an edit does
  // not drop the option; the terminate box follows the action (OnActionClick).
  void SetOptions(const TStartOptions &Options);

  // The action's click: the terminate box is enabled only for "Standby" and later, and is
  // unchecked while disabled.
  void OnActionClick();

  QPushButton *OKBtn;
  QPushButton *CancelBtn;
  QListWidget *lbConfigs;
  TRadioGroup *rgAction;
  QCheckBox *cbTerm;
  QLabel *Label1;  // above the groups
  QLabel *lbName;  // the label of edName
  QLineEdit *edName;
  QCheckBox *cbWritelog;
  QCheckBox *cbLockScreen;
  QLabel *Label3;     // above the settings path
  QLabel *lbIniPath;  // the settings path, shortened to the width of lbConfigs

 protected:
  void done(int Result) override;
  void showEvent(QShowEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  // What the close query checks on OK; true when the form may close.
  bool CanClose();
  void ShowIniPath();

  int FActErr = 0;   // the error-action mask
  QString FIniPath;  // the settings file given with "ini"
  bool FLockDown = false;  // "end:lockdown" was given (TStartOptions::LockDown)

  friend void ParseStartOptions(TShortcutDialog *Dlg, const QString &CmdLine);
  friend QString BuildStartOptions(const TShortcutDialog *Dlg);
};

// Applies the start options of CmdLine to the form (TStartOptions::Parse on the options the form
// shows, then SetOptions): unknown options and group names that are not listed are skipped.
void ParseStartOptions(TShortcutDialog *Dlg, const QString &CmdLine);
// The start options of the form (TStartOptions::BuildOptions), beginning with "/force".
QString BuildStartOptions(const TShortcutDialog *Dlg);
