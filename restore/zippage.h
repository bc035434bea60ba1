// The zip page's logic without widgets: the entry list of the opened archive (or of the
// archives of one name in a folder and the folders below it), the folder tree with its file
// counts and tri-state selection, the file index of the selected folder with its sorting, and
// the selection count text. The page's views (tree and list) draw what this class holds and call
// its routines for every change; what asks or tells the user (password question, status window
// with Cancel, messages) goes through the program layer's TPrompts.
//
// Entries: ZipFileList order is directory order. A folder entry (ftDir, ftEmpty) is followed by
// its files (ftFile with FromZip, ftLink) up to the next folder entry. The tree has one node per
// folder level; a folder that appears again later in the archive's order joins the node it had
// already, so a node may stand for several folder entries (Ranges); its Data is the first one's
// index + 1.
//
// Everything runs on the thread that owns the page. Reading asks the status window for Cancel
// now and then (TPrompts::StatusCancelled; the dialog implementation keeps the window live).
#pragma once

#include "core/archivepassword.h"
#include "program/prompts.h"
#include "restore/filelist.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// One folder level of the zip tree.
struct TZipTreeNode {
  // The text shown: the folder's name, with ShowCounts followed by " (n)" or " (n+m)".
  QString Text;
  // The folder's name alone (the root: the root entry's name).
  QString Name;
  // The index of the node's first folder entry in the list + 1; 0 for a node that no folder
  // entry made (a folder level that only holds other folders).
  int Data = 0;
  // Selection state (the tree's image): 0 nothing selected, 1 everything, 2 partly.
  int State = 1;
  TZipTreeNode *Parent = nullptr;
  std::vector<std::unique_ptr<TZipTreeNode>> Children;
  // The node's folder entries (indexes into the list), in list order.
  std::vector<int> Entries;
  // The file ranges of those folder entries: [first file, end) pairs.
  std::vector<std::pair<int, int>> Ranges;
  // The node's own files (the sum over Ranges) and the files of all folders below it.
  int FileCount = 0;
  int SubFileCount = 0;

  bool HasChildren() const { return !Children.empty(); }
  // The child whose Name equals Name without regard to case; nullptr when there is none.
  TZipTreeNode *FindChild(const QString &ChildName) const;
  TZipTreeNode *AddChild(const QString &ChildName);

 private:
  QHash<QString, TZipTreeNode *> FChildIndex;  // case-folded name -> child
};

class TZipPage {
 public:
  // Prompts must outlive the page.
  explicit TZipPage(TPrompts &Prompts);
  ~TZipPage();
  TZipPage(const TZipPage &) = delete;
  TZipPage &operator=(const TZipPage &) = delete;

  // ---- Opening ----
  // Reads the archive FileName (PerDir false; its name part may hold wildcards: the first match)
  // or the archives named like its name part with the extension ".zip" in its folder and every
  // folder below it (PerDir true; newest versions selected), and builds the tree and the file
  // index of the first node. The new list and tree are built aside and take the place of the
  // old ones only on success: Cancel, a cancelled password question, no matching archive or an
  // unreadable single archive leave the page (list, tree, file index, password) exactly as it
  // was. Messages go to the window: "No matching zip archive found in ...", "Canceled by user",
  // read errors. True when the page was loaded.
  bool OpenZipArchive(const QString &FileName, bool PerDir);
  // The FileName of the last successful OpenZipArchive (the archive the page shows and restores);
  // empty before.
  const QString &OpenedName() const { return FOpenedName; }
  // The password check before reading: Pwd takes the key mode of the first matching file, and
  // for encrypted names without a known password the answer of the password question. 1 go on,
  // 2 the question was cancelled, 3 no such archive.
  int CheckZipPassword(const QString &Dir, const QString &Name, TArchivePassword &Pwd);

  // The readers, into List (as the page's own routines do; exposed for tests and previews).
  // Count grows by the number of file entries added. Pwd is the password known with the key
  // mode of the archives (its password emptied when it proved wrong, set by the password
  // question). ReadZipArchive: false when the directory
  // could not be read (the error was shown; only the root and archive entries were added).
  bool ReadZipArchive(const QString &Dir, const QString &Name, TFileTransferList &List, int &Count,
                      TArchivePassword &Pwd);
  void ReadZipArchivesPerDirectory(const QString &Root, const QString &Name, const QString &Rel,
                                   TFileTransferList &List, int &Count, TArchivePassword &Pwd);
  // Per folder group (from one ftDir entry to the next), only the newest of equally named files
  // (without regard to case) stays selected; the first met wins a tie.
  static void SelectNewestVersions(TFileTransferList &List);

  // ---- Tree ----
  // Builds the tree of the current list (ShowCounts for at most 5000 folder entries), selects
  // the first node and fills the file index. OpenZipArchive calls it.
  void BuildZipTree();
  // The text without a trailing count suffix " (" digits "+" ... as BuildZipTree appends it.
  static QString StripNodeCounts(const QString &Text);

  // ---- Selection ----
  // 1 when all files of the folder entry FolderIndex are selected (also when it has none), 2
  // when some, 0 when none.
  int GetFolderFileState(int FolderIndex) const;
  // The same over all folder entries of Node.
  int GetNodeFileState(const TZipTreeNode *Node) const;
  // Marks the files of the folder entry FolderIndex.
  void SelectFolderFiles(int FolderIndex, bool Value);
  // Marks the files and folder entries of every node below Node, and their states.
  void SelectSubtree(TZipTreeNode *Node, bool Value);
  // Flips the selection of file index item Item (no flip for -1), then sets the selected
  // node's state from its files and updates its parents.
  void ToggleZipFileSelection(int Item);
  // Selects or deselects every file and folder entry; every node gets state 1 or 0; the file
  // index is filled again.
  void SelectAllZipEntries(bool Value);
  // Selects or deselects a folder node with its files and subfolders. Without counts (too many
  // folders) a node with children is refused: the window is told ("Since there are too many
  // subdirectories...") and false is returned.
  bool ToggleTreeNode(TZipTreeNode *Node);
  // Recomputes Node's state from its children and files, then its parents' up to the root.
  void UpdateParentState(TZipTreeNode *Node);

  // ---- File index ----
  // The selected node (the view keeps it in step with its current item).
  TZipTreeNode *SelectedNode() const { return FSelected; }
  // Selects Node and fills the file index with its files.
  void SetSelectedNode(TZipTreeNode *Node);
  // The file index of the selected node in list order; the sort is reset to column 0 ascending.
  void FillZipFileList();
  // A click on a column header: Reverse := Column is the current column and not Reverse, then
  // SortFileIndex. The header image of the column: 1 descending, 0 ascending; -1 (nothing
  // done) for an empty list.
  int ColumnClick(int Column);
  // FileIndex := UFileIndex sorted by Column (0 name without regard to case, 1 time stamp,
  // else uncompressed size), descending when Reverse. Stable: equal keys stay in list order.
  void SortFileIndex(int Column);

  // ---- Texts ----
  // "No files selected!", "1 file selected (size)", "%u files selected (size)".
  QString ZipCountsText() const;
  static QString TooManySubdirsText();

  // ---- State ----
  // The entry list. Selections are changed through the page's routines, which keep the count
  // of selected files; a list filled or changed from outside is taken up by BuildZipTree.
  const TFileTransferList &List() const { return *FList; }
  TFileTransferList &List() { return *FList; }
  TZipTreeNode *RootNode() const { return FRoot.get(); }
  const TIndexArray &FileIndex() const { return FFileIndex; }
  const TIndexArray &UFileIndex() const { return FUFileIndex; }
  const QString &RootDir() const { return FRootDir; }
  int Column() const { return FColumn; }
  bool Reverse() const { return FReverse; }
  bool ShowCounts() const { return FShowCounts; }
  bool EmptyDirs() const { return FEmptyDirs; }
  void SetEmptyDirs(bool Value) { FEmptyDirs = Value; }
  // The number of selected files.
  int SelectCount() const { return FSelCount; }
  // The password and key mode of the opened archives, kept for the restore from the page.
  const TArchivePassword &CryptPwd() const { return FCryptPwd; }
  TArchivePassword &CryptPwd() { return FCryptPwd; }
  int KeyMode() const { return FCryptPwd.KeyMode(); }
  // The copy buffer size for the readers (the settings' BufferSize).
  void SetBufferSize(int Value) { FBufferSize = Value; }

  // Told before (Done false) and after (Done true) the file index changes as a whole, and after
  // selections of file index items changed (OnSelectionChanged); TZipFileModel takes these two.
  // The building blocks GetFolderFileState ... SelectSubtree tell nothing; the routines a view
  // calls do.
  std::function<void(bool Done)> OnFileIndexReset;
  std::function<void()> OnSelectionChanged;
  // Told after the tree was rebuilt (the old nodes are gone) and after node states changed.
  std::function<void()> OnTreeReset;
  std::function<void()> OnTreeStatesChanged;
  // Per-folder reading: the archive ArchivePath could not be read (Reason: the error text); the
  // archive, its folder and the folders below it are left out, and reading goes on.
  std::function<void(const QString &ArchivePath, const QString &Reason)> OnArchiveSkipped;
  // Per-folder reading: the folder Folder could not be read (listed or entered; Reason: the
  // system's); nothing below it is in the list, and reading goes on.
  std::function<void(const QString &Folder, const QString &Reason)> OnFolderUnreadable;

 private:
  struct TReadState;
  void ReadDirectoryWithPassword(class TZipRead &Zip, const QString &Name, TArchivePassword &Pwd,
                                 int &Error);
  // Opens the archive Path and reads its directory (asking again while the password is wrong):
  // the reader, or nullptr with Error (a copy error code) and Reason (the reader's exception
  // text when it could not be made, else the text of Error).
  std::unique_ptr<class TZipRead> OpenZipDirectory(const QString &Path, const QString &Name,
                                                   TArchivePassword &Pwd, int &Error,
                                                   QString &Reason);
  void ReadPerDirectory(TReadState &S, const QString &Rel);
  TZipTreeNode *AddTreePath(const QString &Path);
  void AppendFolderCounts(TZipTreeNode *Node, int &Total);
  // The end of the files of the folder entry FolderIndex (the next folder entry or the end).
  int FolderEnd(int FolderIndex) const;
  // Adds the files in [First, End) to All and the selected ones among them to Selected.
  void CountRange(int First, int End, int &All, int &Selected) const;
  int RangeState(int First, int End) const;
  // A node's state from its children's states and its own files (UpdateParentState's rule).
  int ComputeState(const TZipTreeNode *Node) const;
  // Every change of a file's selection goes through here, so that the count and the size of
  // the selected files stay known without a walk over the list.
  void SetFileSelected(int Index, bool Value);
  void RecountSelection();
  void SelectRange(int First, int End, bool Value);
  void SelectNodeFiles(TZipTreeNode *Node, bool Value);
  void SetNodeState(TZipTreeNode *Node, int State);
  void FillIndex();
  void NotifyReset(bool Done);

  // The password question (OK and Cancel, no Skip): true for OK with Pwd set.
  bool AskPassword(const QString &Prompt, QByteArray &Pwd);
  // Cancel of the status window.
  bool Stopped() { return FPrompts.StatusCancelled(); }

  TPrompts &FPrompts;
  std::unique_ptr<TFileTransferList> FList;
  std::unique_ptr<TZipTreeNode> FRoot;
  TZipTreeNode *FSelected = nullptr;
  TIndexArray FFileIndex, FUFileIndex;
  QString FRootDir;
  int FColumn = 0;
  bool FReverse = false;
  bool FShowCounts = true;
  bool FEmptyDirs = false;
  int FSelCount = 0;
  int64_t FSelSize = 0;
  TArchivePassword FCryptPwd;
  int FBufferSize = 4194304;
  QString FOpenedName;
};
