// The text-filter dialog: edits a TTextFilter (engine/filters/textfilter.h): the mode (all
// files, all matching, all not matching), the expressions separated by "|", whether they combine
// by OR or by AND ("+" in front), and whether they are regular expressions; it keeps a history
// of the filter texts in an INI section.
//
// The caller's filter changes only when the dialog closes with OK and the text is accepted: a
// text that the filter refuses keeps the dialog open, and Cancel after that leaves the filter
// exactly as it was.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TTextFilter;

class TFilterDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFilterDialog(QWidget *Parent = nullptr);
  // Saves the history when the INI name and the section are set.
  ~TFilterDialog() override;

  // Stores both; when both are set, the history is loaded from that file and section.
  void LoadFromIni(const QString &IniName, const QString &IniSection);
  // True when the dialog was closed with OK (and the filter changed).
  bool Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowRegular,
               bool ShowListBtn, TTextFilter &AFilter);

  // OK: takes the settings into the filter, or refuses to close for a bad text.
  void accept() override;

  // Handlers, public for the tests.
  void NoMaskBtnClick();
  void RegExpCBClick();
  void rgEvalClick();
  void cbFilterCloseUp(int Index);
  void btnEditMaskClick();

  QGroupBox *gbFilter;
  QRadioButton *IncMaskBtn, *ExcMaskBtn, *NoMaskBtn;
  QLabel *lbMask;
  QComboBox *cbFilter;
  QPushButton *btnEditMask;
  QGroupBox *rgEval;
  QRadioButton *rbOr, *rbAnd;
  QCheckBox *RegExpCB;
  QPushButton *OKBtn, *CancelBtn;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  QString FIniName, FSection;
  TTextFilter *FFilter = nullptr;
  bool FShowRegular = true;
};

// The filter dialog for the programs that open it on demand: InitFilterDialog stores the
// settings file and section of its history; each ShowFilterDialog makes a dialog, loads the
// history from there, runs it and frees it (which saves the history).
void InitFilterDialog(const QString &IniName, const QString &Section);
bool ShowFilterDialog(QPoint Pos, const QString &Title, const QString &Description,
                      bool ShowRegular, bool ShowListButton, TTextFilter &Filter);
// The same at the centre of the main form.
bool ShowFilterDialog(const QString &Title, const QString &Description, bool ShowRegular,
                      bool ShowListButton, TTextFilter &Filter);
