// The task XML of a definition as a small element tree: read with QXmlStreamReader (no DTD, no
// entities beyond the predefined ones), written back with QXmlStreamWriter. Every element and
// attribute read is kept, so an imported task comes out with all it held. Comments and
// processing instructions are dropped; text that is only blanks between elements is layout.
// A document is read in time that grows with its size: one that nests elements too deeply or
// gives an element more attributes than any task has (64) is refused with a message.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class TXmlElement {
 public:
  explicit TXmlElement(const QString &Name) : FName(Name) {}

  const QString &Name() const { return FName; }
  QString Text() const { return FText; }
  void SetText(const QString &Text) { FText = Text; }
  void AppendText(QStringView Text) { FText.append(Text); }

  QString Attribute(const QString &Name) const;
  bool HasAttribute(const QString &Name) const;
  void SetAttribute(const QString &Name, const QString &Value);
  const QList<QPair<QString, QString>> &Attributes() const { return FAttributes; }

  const std::vector<std::unique_ptr<TXmlElement>> &Children() const { return FChildren; }
  // The first child of that name, or null.
  TXmlElement *Child(QStringView Name) const;
  QList<TXmlElement *> ChildrenNamed(QStringView Name) const;
  TXmlElement *AppendChild(const QString &Name);
  // Removes and frees Child; false when it is no child of this element.
  bool RemoveChild(const TXmlElement *Child);
  void RemoveChildren(QStringView Name);

  // Paths of child names separated by "/", such as "Settings/IdleSettings/Duration".
  TXmlElement *Find(QStringView Path) const;
  // The element of the path, made with the missing elements.
  TXmlElement *Ensure(QStringView Path);
  // The text at the path; empty when there is no such element.
  QString TextAt(QStringView Path) const;
  void SetTextAt(QStringView Path, const QString &Text);
  // Removes the element at the path (nothing when it is missing).
  void RemoveAt(QStringView Path);

 private:
  QString FName;
  QString FText;
  QList<QPair<QString, QString>> FAttributes;
  std::vector<std::unique_ptr<TXmlElement>> FChildren;
};

// Reads a whole document; null and ErrorText set when it is no well-formed XML or uses a DTD.
std::unique_ptr<TXmlElement> ParseXml(const QByteArray &Data, QString *ErrorText = nullptr);
std::unique_ptr<TXmlElement> ParseXml(const QString &Text, QString *ErrorText = nullptr);
// The document as text (UTF-8 declaration, two-blank indentation). A character that XML cannot
// carry is written as U+FFFD: callers check what they store with XmlCarries first. A carriage
// return in element text is written as a character reference, so that it reads back as it was.
QString WriteXml(const TXmlElement &Root);
// True when Text is written and read back exactly: no control character but tab and line ends,
// no lone surrogate (the bytes of a file name that are not UTF-8), no U+FFFE or U+FFFF.
bool XmlCarries(const QString &Text);
