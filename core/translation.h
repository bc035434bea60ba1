// Message catalogues: texts are looked up through GNU gettext in text domains.
//
//   _("text")   a text of the program's default domain (then of the domains added by
//               InitTranslation, in their order)
//   U_("text")  a text of the shared units' domain "Units"
//   D_("text")  a text of the dialogs' domain "dialogs"
//   N_("text")  marks a text for extraction without translating it here
//
// Message ids are the English texts; without a catalogue the text comes back unchanged.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char UnitsDomain[] = "Units";
inline constexpr const char DialogsDomain[] = "dialogs";
// The class library's own texts (standard buttons and dialogs).
inline constexpr const char ClassLibDomain[] = "qtbase";

// The program's default domain: the program name in lower case.
QString DefaultTextDomain();

// Translates Msg in the default domain, then in the added domains.
QString Translate(const char *Msg);
// Translates Msg in the given domain only.
QString TranslateIn(const char *Domain, const char *Msg);

// Adds a domain in which texts of the default domain are looked up as well (once per name).
void AddDomainForResourceString(const QString &Domain);
// The domains added so far, in order.
QStringList AddedTextDomains();

// Switches every domain to the language Code (ISO 639-1, such as "de"); "en" or an empty code
// gives the English texts.
void UseLanguage(const QString &Code);

// Folder of the compiled catalogues (<lang>/LC_MESSAGES/<domain>.mo): $QY_LOCALEDIR when set,
// else <program folder>/../share/locale, else <program folder>/locale, else the install folder.
QString CatalogueFolder();

#define _(s) Translate(s)
#define U_(s) TranslateIn(UnitsDomain, s)
#define D_(s) TranslateIn(DialogsDomain, s)
#define N_(s) s
