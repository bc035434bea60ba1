// Opens a zip archive on Mendral's zip page logic without a window, as the page does: the entry
// list, the folder tree with counts and the file index of the first folder. The command-line
// half of bench/zippage_bench.sh.
//
//   zippage-bench ARCHIVE [TOGGLES]   prints the entries, nodes and files of the opened page and
//                                     the milliseconds of the opening; with TOGGLES the largest
//                                     lowest folder is toggled that many times and the mean
//                                     microseconds per toggle are printed, then the time of
//                                     toggling the root
#include "quietprompts.h"
#include "restore/zippage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

int CountNodes(const TZipTreeNode *Node)
{
  int n = 1;
  for (const auto &child : Node->Children)
    n += CountNodes(child.get());
  return n;
}

// The lowest folder with the most files.
TZipTreeNode *LargestLeaf(TZipTreeNode *Node)
{
  TZipTreeNode *best = Node->HasChildren() ? nullptr : Node;
  for (auto &child : Node->Children) {
    TZipTreeNode *leaf = LargestLeaf(child.get());
    if (leaf && (!best || leaf->FileCount > best->FileCount))
      best = leaf;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: zippage-bench ARCHIVE [TOGGLES]\n");
    return 2;
  }
  TQuietPrompts prompts;
  TZipPage page(prompts);
  page.OnArchiveSkipped = [](const QString &Path, const QString &Reason) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(Path), qPrintable(Reason));
  };
  QElapsedTimer timer;
  timer.start();
  if (!page.OpenZipArchive(args[1], false))
    return 1;
  const qint64 openMs = timer.elapsed();
  std::printf("entries %d nodes %d files shown %lld counts %s open %lld ms\n", page.List().Count(),
              CountNodes(page.RootNode()), qlonglong(page.FileIndex().size()),
              page.ShowCounts() ? "yes" : "no", qlonglong(openMs));
  if (args.size() == 3) {
    const int toggles = args[2].toInt();
    TZipTreeNode *leaf = LargestLeaf(page.RootNode());
    if (!leaf || toggles <= 0)
      return 2;
    page.SetSelectedNode(leaf);
    timer.restart();
    for (int i = 0; i < toggles; ++i)
      page.ToggleTreeNode(leaf);
    const double us = double(timer.nsecsElapsed()) / 1000.0 / toggles;
    std::printf("toggle folder of %d files: %.1f us (selected %d)\n", leaf->FileCount, us,
                page.SelectCount());
    // The root with everything below it, off and on.
    timer.restart();
    page.ToggleTreeNode(page.RootNode());
    page.ToggleTreeNode(page.RootNode());
    std::printf("toggle root of %d files: %.1f ms (selected %d)\n",
                page.RootNode()->FileCount + page.RootNode()->SubFileCount,
                double(timer.nsecsElapsed()) / 2e6, page.SelectCount());
  }
  return 0;
}
