// The placeholder picker: the user chooses one placeholder (a word between "%" signs that is
// expanded later, core/placeholders.h) for the kind of text being edited, and the dialog gives
// it back. Each kind has a page of its own with one radio group; some items lead to another page
// ("Other", "Date and time"). The picker is translated in the program's default text domain.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

class QPushButton;
class QStackedWidget;
class TNumUpDown;
class TRadioGroup;
class TRangeEdit;

// The kind of text a placeholder is wanted for.
enum TPhType { ptTime, ptPath, ptMail, ptPreEx, ptPostEx, ptBuLog, ptOtherLog, ptPortable };

class TPlaceHolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPlaceHolderDialog(QWidget *Parent = nullptr);

  // Opens the page of pt (ptTime: the date page) at APos (a negative coordinate centres the
  // form on the screen; otherwise it is kept inside the work area) and runs modally. For ptMail
  // the group's caption becomes "Placeholder for" and AAction. On OK the result is the
  // placeholder of the item chosen on the page shown then (Placeholder); on Cancel empty text.
  QString Execute(QPoint APos, TPhType pt, const QString &AAction);

  // The placeholder of the chosen item of the page shown now: on the time page every "?" of a
  // counter is replaced by the cycle count. Empty text when no item with a placeholder is chosen.
  QString Placeholder() const;

  // Shows Page and fits the client height to its radio group.
  void ShowPage(QWidget *Page);
  QWidget *ActivePage() const;

  QStackedWidget *PageControl;
  QWidget *tsDateTime;
  QWidget *tsTime;
  QWidget *tsPath;
  QWidget *tsSystem;
  QWidget *tsMail;
  QWidget *tsPreExec;
  QWidget *tsPostExec;
  QWidget *tsBuLog;
  QWidget *tsOtherLog;
  QWidget *tsPortable;
  TRadioGroup *DaPlaceHolderRG;
  TRadioGroup *TmPlaceHolderRG;
  TRadioGroup *PaPlaceHolderRG;
  TRadioGroup *SyPlaceholderRG;
  TRadioGroup *MaPlaceHolderRG;
  TRadioGroup *PreExPlaceHolderRG;
  TRadioGroup *PostExPlaceholderRG;
  TRadioGroup *BuLogPlaceholderRG;
  TRadioGroup *LogPlaceholderRG;
  TRadioGroup *PortablePlaceholderRG;
  QWidget *pnCycle;  // holds reCycle and udCycle beside the chosen counter item
  TRangeEdit *reCycle;
  TNumUpDown *udCycle;
  QWidget *pnBottom;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int DesignClientWidth = 248;
  static constexpr int BottomHeight = 36;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  // One item of a page: the placeholder it stands for, or the page it leads to.
  struct TItem {
    QString Text;
    QString Placeholder;
    QWidget *GoesTo = nullptr;
  };
  struct TPage {
    QWidget *Sheet;
    TRadioGroup *Group;
    QList<TItem> Items;
  };

  TRadioGroup *AddPage(QWidget *&Sheet, const char *SheetName, const QString &Caption,
                       const char *GroupName);
  void SetItems(TRadioGroup *Group, const QList<TItem> &Items);
  // The page of a sheet or of its radio group, or nullptr.
  const TPage *PageOf(const QObject *SheetOrGroup) const;
  // Leads to the item's page, or shows the cycle count beside a counter item of the time page.
  void ItemClicked(TRadioGroup *Group, int Index);
  void ShowCycleBeside(int Index);

  QList<TPage> FPages;
};

// Runs a TPlaceHolderDialog made for this call; the chosen placeholder or empty text.
QString ExecutePlaceholderDialog(QPoint APos, TPhType pt, const QString &AAction);
