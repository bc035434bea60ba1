// Opening a document, folder or web address with the user's default application (what the shell's
// "open" verb does). The work is done by a replaceable Opener, so that tests can record what would
// be opened instead of starting programs.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the default application for target (an absolute path or a URL). True when it was
  // started; whether the application then finds the document is not known here.
  virtual bool Open(const QString &target) = 0;
  // Shows a page (a URL, also a file: URL of a local HTML page) in a browser; by default as
  // Open does.
  virtual bool Browse(const QString &url) { return Open(url); }
  // After a failed Open or Browse: the programs that were looked for and are not installed,
  // and those that ran and ended with an error, each in the order they were tried.
  virtual QStringList Missing() const { return {}; }
  virtual QStringList Failed() const { return {}; }
};

// The system's openers, tried in turn until one takes the target: xdg-open, then "gio open";
// for a page (Browse) also sensible-browser, x-www-browser and each command of $BROWSER
// (commands separated by ":", "%s" in one standing for the page, else the page appended). Each
// gets the target as one argument, without a shell. A program that is not installed or ends
// with an error hands the target on to the next; one that still runs after WaitMs (a browser
// that stays in the foreground) is taken to show it.
class SystemOpener : public Opener {
 public:
  explicit SystemOpener(int WaitMs = 2000) : FWaitMs(WaitMs) {}
  bool Open(const QString &target) override;
  bool Browse(const QString &url) override;
  QStringList Missing() const override { return FMissing; }
  QStringList Failed() const override { return FFailed; }

 private:
  bool Run(const QList<QStringList> &Commands, const QString &Target);

  int FWaitMs;
  QStringList FMissing, FFailed;
};

// The opener in use: the replacement set by SetOpener, else a SystemOpener.
Opener &CurrentOpener();

// Replaces the opener (nullptr goes back to the SystemOpener); the caller keeps ownership and
// restores the previous one, which is returned.
Opener *SetOpener(Opener *replacement);

// Opens target with CurrentOpener(). A URL (a scheme of two or more characters followed by ":",
// that is not the name of an existing file) is passed as it stands; anything else is a local
// path, made absolute first so that it can never be taken for an option. False for empty text.
bool OpenWithDefaultApplication(const QString &target);

// Shows the page url (a URL) with CurrentOpener().Browse. False for empty text.
bool ShowInBrowser(const QString &url);

}  // namespace platform
