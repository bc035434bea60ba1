/*
 * Registers and unregisters the restore program's MIME associations through the platform layer.
 * RestoreAssociation builds a single description: the desktop entry, the two types the program
 * owns and the gz and zip types it is only offered for. Register and Unregister both hand a
 * description built this way, with the places from Places, to the platform calls. Both therefore
 * work on the same desktop entry, package name and types.
 */
#include "restore/associations.h"

#include "core/translation.h"

#include "platform/folders.h"

namespace {

// What the restore program associates: its own two types, and it is offered for gzip and zip files.
platform::MimeAssociation RestoreAssociation(const QString &ProgramPath, const QString &IconName)
{
  platform::MimeAssociation association;
  association.DesktopId = QString::fromLatin1(RestoreDesktopId);
  association.Entry.Name = QStringLiteral("Mendral");
  association.Entry.Comment = QStringLiteral("Restore files from Quillory's backups");
  association.Entry.Icon = IconName;
  association.Entry.Exec = {ProgramPath};
  association.Entry.Extra = {{QStringLiteral("Categories"), QStringLiteral("Utility;Archiving;")}};
  association.PackageName = QStringLiteral("mendral");
  // Each owned type gets a name, a description, a glob pattern and a byte string: empty for the
  // .gze type, "XQE" for the .enc type.
  association.OwnTypes = {{QString::fromLatin1(GzeMimeType),
                           QStringLiteral("Encrypted gzip file of Quillory"),
                           {QStringLiteral("*.gze")},
                           QByteArray()},
                          {QString::fromLatin1(EncMimeType),
                           QStringLiteral("Encrypted file of Quillory"),
                           {QStringLiteral("*.enc")},
                           QByteArrayLiteral("XQE")}};
  // Types and OfferedTypes come from the same static lists that MimeTypes and OfferedMimeTypes
  // return.
  association.Types = TFileAssociations::MimeTypes();
  association.OfferedTypes = TFileAssociations::OfferedMimeTypes();
  return association;
}

}  // namespace

// Places reads these three members on each call instead of asking the platform again.
TFileAssociations::TFileAssociations(const QString &ProgramPath, const QString &IconName)
    : DataHome(platform::DataFolder()),
      ConfigHome(platform::AppDataFolder()),
      RunTool(platform::RunToolAndWait),
      FProgramPath(ProgramPath),
      FIconName(IconName)
{
}

platform::MimeAssociationPlaces TFileAssociations::Places() const
{
  return {DataHome, ConfigHome, RunTool};
}

QString TFileAssociations::DesktopFile() const
{
  // The paths are derived from the same Places that Register and Unregister use.
  return platform::DesktopEntryFile(Places(), QString::fromLatin1(RestoreDesktopId));
}

QString TFileAssociations::MimePackageFile() const
{
  return platform::MimePackageFile(Places(), QStringLiteral("mendral"));
}

QString TFileAssociations::MimeAppsFile() const { return platform::MimeAppsListFile(Places()); }

QStringList TFileAssociations::MimeTypes()
{
  return {QString::fromLatin1(GzeMimeType), QString::fromLatin1(EncMimeType)};
}

QStringList TFileAssociations::OfferedMimeTypes()
{
  return {QString::fromLatin1(GzMimeType), QString::fromLatin1(ZipMimeType)};
}

QString TFileAssociations::ChangeText(bool Registered)
{
  // The text depends only on Registered, not on whether a platform call succeeded.
  return Registered ? _("Mendral now opens .gze and .enc files of Quillory by double-click and is "
                        "offered in \"Open with\" for .gz and .zip files; the default programs "
                        "of those stay as they were.")
                    : _("Mendral's file associations were removed: .gze and .enc files and the "
                        "offer for .gz and .zip files.");
}

QString TFileAssociations::Register()
{
  // Returns whatever RegisterMimeAssociation returns. The description is rebuilt on each call from
  // the program path and icon name given at construction.
  return platform::RegisterMimeAssociation(RestoreAssociation(FProgramPath, FIconName), Places());
}

QString TFileAssociations::Unregister()
{
  return platform::UnregisterMimeAssociation(RestoreAssociation(FProgramPath, FIconName), Places());
}
