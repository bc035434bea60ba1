// Opening a document, folder or web address with the user's default application (what the shell's
// "open" verb does). The work is done by a replaceable Opener, so that tests can record what would
// be opened instead of starting programs.
#pragma once

#include <QString>

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the default application for target (an absolute path or a URL). True when it was
  // started; whether the application then finds the document is not known here.
  virtual bool Open(const QString &target) = 0;
};

// Starts xdg-open (or another program of the same calling convention) detached, with the target
// as its only argument; no shell is involved.
class XdgOpener : public Opener {
 public:
  explicit XdgOpener(const QString &program = QStringLiteral("xdg-open")) : FProgram(program) {}
  bool Open(const QString &target) override;

 private:
  QString FProgram;
};

// The opener in use: the replacement set by SetOpener, else an XdgOpener.
Opener &CurrentOpener();

// Replaces the opener (nullptr goes back to the XdgOpener); the caller keeps ownership and
// restores the previous one, which is returned.
Opener *SetOpener(Opener *replacement);

// Opens target with CurrentOpener(). A URL (a scheme of two or more characters followed by ":",
// that is not the name of an existing file) is passed as it stands; anything else is a local
// path, made absolute first so that it can never be taken for an option. False for empty text.
bool OpenWithDefaultApplication(const QString &target);

}  // namespace platform
