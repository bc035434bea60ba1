// The application dialog: a file manager or another program with arguments that Trovik starts
// under the current group's account, and that account. On OK it asks for the account's password
// when the group has none for it, and gives back account, password and command text; the main
// window starts the program. Its place, size, both programs and the list of applications used
// are kept in a section of Trovik's settings file, read and written through the settings file
// object of the one writer of that file. Split into Load, the modal loop and Collect, so that
// tests drive it without a modal loop. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TUnicodeIniFile;

namespace trovik {

// Which program the dialog gives back.
enum TAppMode { amFileMgr, amApp };

// Picks a program file: the chosen path, or empty text when nothing was chosen.
using TProgramChooser = std::function<QString(const QString &Title, const QString &Folder)>;

class TAppDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TAppDialog(QWidget *Parent = nullptr);

  // The keys Top, Left, Height, Width, FileManager, Application and App0, App1, ... (the
  // application list) of Section.
  void ReadSettings(const TUnicodeIniFile &Ini, const QString &Section);
  void WriteSettings(TUnicodeIniFile &Ini, const QString &Section) const;
  // The folder the program chooser starts in while the field is empty.
  void SetProgramFolder(const QString &Folder) { FProgramFolder = Folder; }
  // Replaces the file dialog of the select buttons (tests).
  void SetProgramChooser(TProgramChooser Chooser) { FChooser = std::move(Chooser); }

  void Load(const QString &User);
  // After OK: asks for the password (AskAccountPasswordAt, the one length rule of accounts) when
  // Pwd is empty or the account is no longer User (AccountPasswordNeeded: names compare exactly,
  // accounts are case-sensitive); false when that question is cancelled. Else User, Pwd and App
  // are set and the result is true. App is a command text as SplitArgumentText
  // (core/shellutils.h) reads it: the application's text as typed, or the file manager as one
  // item.
  bool Collect(QString &User, QString &Pwd, QString &App);
  // Load, the modal loop and, on OK, Collect. User and Pwd come in as presets (copies of the
  // group's); nothing changes on Cancel.
  bool Execute(QString &User, QString &Pwd, QString &App);

  // ---- What the user does (the tests' handles) ----
  void SetAccount(const QString &Text);
  void SetFileManager(const QString &Text);
  void SetApplication(const QString &Text);
  // The two Start buttons: set the mode and close with OK (when the check allows).
  void StartFileManager();
  void StartApplication();
  // The select buttons: the chooser's file becomes the file manager, or the application on top
  // of the list.
  void SelectFileManager();
  void SelectApplication();

  TAppMode Mode() const { return FMode; }
  QString FileManager() const;
  QString Application() const;
  QStringList Applications() const;

  // The program of a command text: its first item, up to the first blank or in double quotes.
  static QString ProgramOf(const QString &CommandText);

 protected:
  void done(int Result) override;

 private:
  bool CanClose();
  // The folder of Program, or the program folder without one.
  QString StartFolder(const QString &Program) const;

  QLineEdit *edAccount;
  QLineEdit *edFileMgr;
  QPushButton *bbSelFileMgr;
  QPushButton *bbStartFileMgr;
  QComboBox *cbApp;
  QPushButton *bbSelApp;
  QPushButton *bbStartApp;
  QPushButton *CloseBtn;

  TAppMode FMode = amFileMgr;
  QString FProgramFolder;
  TProgramChooser FChooser;
};

}  // namespace trovik
