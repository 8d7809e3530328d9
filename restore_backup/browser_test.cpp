#include "restore_backup/browser.h"

#include <gtest/gtest.h>

#include "restore_backup/test_support.h"
#include "screens/search_prompt.h"
#include "text/utf8.h"
#include "tui/theme.h"

namespace restore_backup {
namespace {

using testing_support::Draw;
using testing_support::MakeApp;
using testing_support::Press;
using testing_support::TempFolder;

constexpr uint8_t kWhite = tui::kWhite;

TEST(LoadChildrenTest, KeepsDirectoriesAndKivNames) {
  TempFolder dir;
  dir.Dir("2026-12-08_0300");
  dir.Dir("Zebra");
  dir.File("README.txt");
  dir.File("kiv-backup.log");
  dir.File("Kiv-upper");                        // the rule is case-sensitive
  dir.File("old.kiv-");                         // "kiv-" anywhere
  dir.Link(dir.Path() + "/Zebra", "link");      // a link to a directory is no directory
  dir.Link(dir.Path() + "/Zebra", "kiv-link");  // ... but kept for its name
  tui::TreeNode node("parent");
  // A trailing "/" on the listed folder does not double in the references.
  ASSERT_TRUE(LoadChildren(node, dir.Path() + "/"));

  struct Want {
    std::string text;
    uint8_t color;
    bool selectable;
  };
  const std::vector<Want> want = {
      {"2026-12-08_0300", tui::kGreen, true},
      {"Zebra", tui::kGreen, true},
      {"kiv-backup.log", kWhite, false},
      {"kiv-link", kWhite, false},
      {"old.kiv-", kWhite, false},
  };
  ASSERT_EQ(node.Children().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const tui::TreeNode& child = *node.Children()[i];
    EXPECT_EQ(child.Text(), want[i].text);
    EXPECT_EQ(child.Color(), want[i].color) << want[i].text;
    EXPECT_EQ(child.Selectable(), want[i].selectable) << want[i].text;
    EXPECT_EQ(child.Reference(), dir.Path() + "/" + want[i].text);
    EXPECT_TRUE(child.Expanded()) << want[i].text;
    EXPECT_FALSE(child.HasChildren()) << want[i].text;
  }
}

// A folder with more entries than the cap shows that many and a line that says the listing
// stopped; one within the cap shows no such line.
TEST(LoadChildrenTest, ListingCutAtTheCapSaysSo) {
  TempFolder dir;
  for (int i = 0; i < 1001; ++i) dir.Dir("folder-" + std::to_string(i));
  struct Case {
    size_t cap;
    size_t folders;
    std::string line;  // the last child's text when the listing was cut
  };
  const Case cases[] = {
      {5, 5, "Listing stopped at 5 entries"},
      {1000, 1000, "Listing stopped at 1,000 entries"},
      {1001, 1001, ""},
      {2000, 1001, ""},
  };
  for (const Case& c : cases) {
    tui::TreeNode node("parent");
    ASSERT_TRUE(LoadChildren(node, dir.Path(), c.cap));
    const auto& children = node.Children();
    ASSERT_EQ(children.size(), c.folders + (c.line.empty() ? 0 : 1)) << c.cap;
    for (size_t i = 0; i < c.folders; ++i) {
      EXPECT_TRUE(children[i]->Selectable()) << children[i]->Text();
      EXPECT_TRUE(children[i]->Reference()) << children[i]->Text();
    }
    if (c.line.empty()) continue;
    const tui::TreeNode& line = *children.back();
    EXPECT_EQ(line.Text(), c.line);
    EXPECT_FALSE(line.Selectable());
    EXPECT_FALSE(line.Reference());
  }
}

TEST(LoadChildrenTest, FailureAddsNothing) {
  tui::TreeNode node("parent");
  EXPECT_FALSE(LoadChildren(node, "/no/such/folder"));
  EXPECT_FALSE(node.HasChildren());
}

// Enter on a node as the browser handles it, with the listing done at once.
bool Choose(tui::TreeNode& node) {
  const std::optional<std::string> path = SelectNode(node);
  return !path || LoadChildren(node, *path);
}

TEST(SelectNodeTest, RootToggleAndLazyListing) {
  TempFolder dir;
  dir.Dir("full/inner");
  dir.Dir("empty");
  auto root = MakeRootNode();
  EXPECT_EQ(root->Text(), "/tmp/kiv-bkp-storage");
  EXPECT_EQ(root->Color(), tui::kRed);
  EXPECT_FALSE(root->Reference());
  ASSERT_TRUE(LoadChildren(*root, dir.Path()));
  ASSERT_EQ(root->Children().size(), 2u);
  tui::TreeNode& empty = *root->Children()[0];
  tui::TreeNode& full = *root->Children()[1];

  // The root is never collapsed, loaded or not.
  EXPECT_TRUE(Choose(*root));
  EXPECT_TRUE(root->Expanded());
  EXPECT_EQ(root->Children().size(), 2u);

  // An empty folder is listed at every selection, and nothing is added.
  EXPECT_TRUE(Choose(empty));
  dir.Dir("empty/late");
  EXPECT_TRUE(Choose(empty));
  ASSERT_EQ(empty.Children().size(), 1u);
  EXPECT_EQ(empty.Children()[0]->Text(), "late");

  // Loaded once, then only collapsed and expanded.
  EXPECT_TRUE(Choose(full));
  ASSERT_EQ(full.Children().size(), 1u);
  dir.Dir("full/second");
  EXPECT_TRUE(Choose(full));
  EXPECT_FALSE(full.Expanded());
  EXPECT_TRUE(Choose(full));
  EXPECT_TRUE(full.Expanded());
  EXPECT_EQ(full.Children().size(), 1u);

  // A folder gone from under the node: the listing fails.
  std::filesystem::remove_all(dir.Path() + "/full/inner");
  tui::TreeNode& inner = *full.Children()[0];
  EXPECT_FALSE(Choose(inner));
  EXPECT_FALSE(inner.HasChildren());
}

// The browser at 80x24 over a folder with a directory, a "kiv-" file and names that must
// show as written.
class BrowserScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Dir("2026-12-08_0300");
    dir_.Dir("[red]tag");
    dir_.Dir("esc\x1b[31mred");
    dir_.File("kiv-backup.log");
    dir_.File("README.txt");
    auto root = MakeRootNode();
    ASSERT_TRUE(LoadChildren(*root, dir_.Path()));
    BrowserActions actions;
    actions.select = [](const std::shared_ptr<tui::TreeNode>& node) { Choose(*node); };
    actions.restore = [this](const std::string& folder) { restored_.push_back(folder); };
    actions.cancel = [] {};
    browser_ = BuildBrowser(root, actions);
    filter_ = MakeBrowserFilter(*app_, browser_);
    app_->SetRoot(browser_.grid, true);
  }

  // Which of the browser's widgets holds the focus.
  std::string Focused() const {
    if (browser_.tree->HasFocus()) return "tree";
    for (int i = 0; i < browser_.buttons->ButtonCount(); ++i) {
      if (browser_.buttons->ButtonAt(i)->HasFocus()) return browser_.buttons->ButtonAt(i)->Label();
    }
    return "none";
  }

  TempFolder dir_;
  std::unique_ptr<tui::Application> app_ = MakeApp();
  Browser browser_;
  tui::KeyFilter filter_;
  std::vector<std::string> restored_;  // the folders "Restore" was pressed on
};

TEST_F(BrowserScreenTest, Layout) {
  const tui::Canvas canvas = Draw(*app_);
  const std::string blank(78, ' ');
  auto row = [](const std::string& inside) {
    return "║" + inside + std::string(78 - text::TextWidth(inside), ' ') + "║";
  };
  std::string top = "╔Restore Backup";
  for (int i = 0; i < 64; ++i) top += "═";
  EXPECT_EQ(canvas.Row(0), top + "╗");
  EXPECT_EQ(canvas.Row(1), row(""));
  EXPECT_EQ(canvas.Row(2), row(""));
  // Centred in the 70 columns between the frame's margins.
  EXPECT_EQ(canvas.Row(3), row("    " + std::string(24, ' ') + "Select Item to restore"));
  EXPECT_EQ(canvas.Row(4), row(""));
  EXPECT_EQ(canvas.Row(5), row(""));
  EXPECT_EQ(canvas.Row(6), row("    /tmp/kiv-bkp-storage"));
  EXPECT_EQ(canvas.Row(7), row("    ├──2026-12-08_0300"));
  EXPECT_EQ(canvas.Row(8), row("    ├──[red]tag"));
  EXPECT_EQ(canvas.Row(9), row("    ├──esc[31mred"));
  EXPECT_EQ(canvas.Row(10), row("    └──kiv-backup.log"));
  EXPECT_EQ(canvas.Row(11), row(""));
  // Rows 0-8 of the grid's ten take 19 of its 22 inner rows; the button form has a margin.
  EXPECT_EQ(canvas.Row(21), row("   Restore     Cancel"));
  EXPECT_EQ(canvas.Row(23).substr(0, 3), "╚");
}

TEST_F(BrowserScreenTest, Colours) {
  const tui::Canvas canvas = Draw(*app_);
  struct Case {
    std::string what;
    int x, y;
    tui::Style style;
  };
  const Case cases[] = {
      {"header", 29, 3, {kWhite, tui::kBlack}},
      {"highlighted root", 5, 6, {tui::kBlack, tui::kRed}},
      {"connecting lines", 5, 7, {kWhite, tui::kBlack}},
      {"directory", 8, 7, {tui::kGreen, tui::kBlack}},
      {"directory with a tag in its name", 8, 8, {tui::kGreen, tui::kBlack}},
      {"kiv- file", 8, 10, {kWhite, tui::kBlack}},
      {"button", 2, 21, tui::StyleFor(tui::Role::kButton)},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas.At(c.x, c.y).style, c.style) << c.what;
}

// "/" in the tree opens the prompt in the bottom border; Enter moves the highlight to the next
// folder whose name holds the text, "n" and "N" search again; on the buttons the keys are theirs.
TEST_F(BrowserScreenTest, SearchMovesTheHighlightFromThePrompt) {
  const auto type = [this](const std::string& keys) {
    for (const char c : keys) Press(*app_, tui::Key::Rune(static_cast<char32_t>(c)), filter_);
  };
  const tui::Key enter = tui::Key::Named(tui::KeyCode::kEnter);
  type("/red");
  EXPECT_NE(Draw(*app_).Row(23).find("/red"), std::string::npos);
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "/tmp/kiv-bkp-storage");
  Press(*app_, enter, filter_);
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "[red]tag");
  EXPECT_EQ(Focused(), "tree");
  EXPECT_NE(Draw(*app_).Row(23).find("Up/Down move"), std::string::npos);
  type("n");
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "esc\x1b[31mred");
  type("n");
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "[red]tag");
  EXPECT_NE(Draw(*app_).Row(23).find(screens::kWrappedForward), std::string::npos);
  type("N");
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "esc\x1b[31mred");
  type("/nowhere");
  Press(*app_, enter, filter_);
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "esc\x1b[31mred");
  EXPECT_NE(Draw(*app_).Row(23).find("Pattern not found: nowhere"), std::string::npos);
  // On a button, "/" is not a search.
  Press(*app_, tui::Key::Named(tui::KeyCode::kTab), filter_);
  type("/");
  EXPECT_NE(Draw(*app_).Row(23).rfind("╚═ /", 0), 0u);
}

TEST_F(BrowserScreenTest, TabCyclesTreeRestoreCancel) {
  struct Step {
    tui::Key key;
    std::string focused;  // afterwards
    std::string current;  // the highlighted node afterwards
  };
  const tui::Key tab = tui::Key::Named(tui::KeyCode::kTab);
  const tui::Key backtab = tui::Key::Named(tui::KeyCode::kBacktab);
  const tui::Key down = tui::Key::Named(tui::KeyCode::kDown);
  const std::string root = "/tmp/kiv-bkp-storage";
  const std::vector<Step> steps = {
      {backtab, "tree", root},  // Backtab does nothing in the tree
      {down, "tree", "2026-12-08_0300"},
      {tab, "Restore", "2026-12-08_0300"},
      {tab, "Cancel", "2026-12-08_0300"},
      {tab, "tree", "2026-12-08_0300"},  // the tree ignores the Tab passed on
      {down, "tree", "[red]tag"},
      {tab, "Restore", "[red]tag"},  // from "Cancel", focused last, on to "Restore"
      {backtab, "Cancel", "[red]tag"},
      {backtab, "Restore", "[red]tag"},
      {down, "Restore", "[red]tag"},
      {tab, "Cancel", "[red]tag"},
      {tab, "tree", "[red]tag"},
      {down, "tree", "esc\x1b[31mred"},
      {down, "tree", "esc\x1b[31mred"},    // "kiv-backup.log" is never highlighted
      {tab, "Restore", "esc\x1b[31mred"},  // from the tree, where "Cancel" was left
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    Press(*app_, steps[i].key, filter_);
    EXPECT_EQ(Focused(), steps[i].focused)
        << "after step " << i << ", " << tui::KeyName(steps[i].key);
    EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), steps[i].current) << "after step " << i;
  }
}

TEST_F(BrowserScreenTest, FilterLeavesOtherScreensAlone) {
  Press(*app_, tui::Key::Named(tui::KeyCode::kTab), filter_);
  Press(*app_, tui::Key::Named(tui::KeyCode::kTab), filter_);
  ASSERT_EQ(Focused(), "Cancel");
  // Another screen takes over (the menu after Ctrl-C): the filter no longer moves the focus.
  auto other = std::make_shared<tui::Form>();
  other->AddButton("Other", nullptr);
  app_->SetRoot(other, true);
  for (const tui::KeyCode code : {tui::KeyCode::kTab, tui::KeyCode::kBacktab}) {
    const tui::Key key = tui::Key::Named(code);
    EXPECT_EQ(filter_(key), key);
    EXPECT_EQ(Focused(), "none");
    EXPECT_TRUE(other->ButtonAt(0)->HasFocus());
  }
  for (const tui::Key& key : {tui::Key::Named(tui::KeyCode::kEnter), tui::Key::Ctrl('c'),
                              tui::Key::Named(tui::KeyCode::kEsc), tui::Key::Rune(U'x')}) {
    EXPECT_EQ(filter_(key), key);
  }
}

TEST_F(BrowserScreenTest, EnterLoadsAndTogglesFolders) {
  dir_.Dir("2026-12-08_0300/labs");
  dir_.File("2026-12-08_0300/database.gz");
  const tui::Key enter = tui::Key::Named(tui::KeyCode::kEnter);
  Press(*app_, tui::Key::Named(tui::KeyCode::kDown), filter_);
  Press(*app_, enter, filter_);
  const tui::Canvas loaded = Draw(*app_);
  EXPECT_NE(loaded.Row(8).find("│  └──labs"), std::string::npos) << loaded.ToString();
  Press(*app_, enter, filter_);
  const tui::Canvas collapsed = Draw(*app_);
  EXPECT_NE(collapsed.Row(8).find("├──[red]tag"), std::string::npos) << collapsed.ToString();
}

TEST_F(BrowserScreenTest, RestoreHandsOnTheHighlightedFolder) {
  Press(*app_, tui::Key::Named(tui::KeyCode::kDown), filter_);
  Press(*app_, tui::Key::Named(tui::KeyCode::kTab), filter_);
  Press(*app_, tui::Key::Named(tui::KeyCode::kEnter), filter_);
  EXPECT_EQ(restored_, std::vector<std::string>{"/tmp/kiv-bkp-storage/2026-12-08_0300/"});
}

// A cut listing ends its folder with one line, in the secondary text colour, which the
// highlight passes over.
TEST(BrowserCutListingTest, OneLineAtTheEndOfTheFolder) {
  TempFolder dir;
  for (const char* name : {"a", "b", "c"}) dir.Dir(name);
  auto root = MakeRootNode();
  ASSERT_TRUE(LoadChildren(*root, dir.Path(), 2));
  ASSERT_EQ(root->Children().size(), 3u);
  // Which two of the three were read first is the file system's choice.
  const std::string first = root->Children()[0]->Text();
  const std::string second = root->Children()[1]->Text();
  const Browser browser = BuildBrowser(root, {[](const auto&) {}, [](const auto&) {}, [] {}});
  const auto app = MakeApp();
  app->SetRoot(browser.grid, true);
  for (int i = 0; i < 3; ++i) Press(*app, tui::Key::Named(tui::KeyCode::kDown));
  EXPECT_EQ(browser.tree->GetCurrentNode()->Text(), second);
  const tui::Canvas canvas = Draw(*app);
  const std::string rows[] = {"    /tmp/kiv-bkp-storage", "    ├──" + first, "    ├──" + second,
                              "    └──Listing stopped at 2 entries", ""};
  for (int i = 0; i < 5; ++i) {
    const std::string& inside = rows[i];
    EXPECT_EQ(canvas.Row(6 + i),
              "║" + inside + std::string(78 - text::TextWidth(inside), ' ') + "║");
  }
  EXPECT_EQ(canvas.At(8, 9).style, (tui::Style{tui::kYellow, tui::kBlack}));
}

// A folder the server will not list holds one line that says so, in the secondary text colour,
// which the highlight passes over; the reason shows as written, with nothing acting on the
// terminal.
TEST(BrowserUnreadableTest, OneLineUnderTheFolder) {
  auto root = MakeRootNode();
  auto unreadable = std::make_shared<tui::TreeNode>("2026-12-01_0300", tui::kGreen);
  unreadable->SetReference("/tmp/kiv-bkp-storage/2026-12-01_0300");
  root->AddChild(unreadable);
  auto next = std::make_shared<tui::TreeNode>("2026-12-08_0300", tui::kGreen);
  next->SetReference("/tmp/kiv-bkp-storage/2026-12-08_0300");
  root->AddChild(next);
  AddUnreadable(*unreadable, "permission denied\x1b]2;x\x07 [red]");
  ASSERT_EQ(unreadable->Children().size(), 1u);
  const tui::TreeNode& line = *unreadable->Children()[0];
  EXPECT_FALSE(line.Selectable());
  EXPECT_EQ(line.Reference(), std::nullopt);
  // Enter on the folder now folds it, as on any folder that was listed.
  EXPECT_EQ(SelectNode(*unreadable), std::nullopt);
  EXPECT_FALSE(unreadable->Expanded());
  unreadable->SetExpanded(true);

  const Browser browser = BuildBrowser(root, {[](const auto&) {}, [](const auto&) {}, [] {}});
  const auto app = MakeApp();
  app->SetRoot(browser.grid, true);
  for (int i = 0; i < 2; ++i) Press(*app, tui::Key::Named(tui::KeyCode::kDown));
  EXPECT_EQ(browser.tree->GetCurrentNode()->Text(), "2026-12-08_0300");
  const tui::Canvas canvas = Draw(*app);
  const std::string rows[] = {"    ├──2026-12-01_0300",
                              "    │  └──Cannot read: permission denied [red]",
                              "    └──2026-12-08_0300"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(canvas.Row(7 + i),
              "║" + rows[i] + std::string(78 - text::TextWidth(rows[i]), ' ') + "║");
  }
  EXPECT_EQ(canvas.At(11, 8).style, (tui::Style{tui::kYellow, tui::kBlack}));
}

// A wait's mark stands in the bottom border before the hints, which give way to it; the title
// and the corners stay.
TEST_F(BrowserScreenTest, WaitMarkInTheBottomBorder) {
  struct Case {
    int width, height;
    std::string bottom;
  };
  const std::string line = "═";
  auto repeat = [&](int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
  };
  const Case cases[] = {
      {80, 24,
       "╚═ Listing 2026-12-08_0300… 3 s ═ Up/Down move  Enter open/close  / search " + repeat(4) +
           "╝"},
      // Smaller, the tree has rows out of view below: the scroll mark keeps its column.
      {40, 12, "╚═ Listing 2026-12-08_0300… 3 s " + repeat(5) + "▼═╝"},
      {30, 12, "╚═ Listing 2026-12-08_03… ═▼═╝"},
  };
  browser_.grid->SetNote("Listing 2026-12-08_0300… 3 s");
  for (const Case& c : cases) {
    tui::Canvas canvas(c.width, c.height);
    browser_.grid->SetRect(canvas.Bounds());
    browser_.grid->Draw(canvas);
    EXPECT_EQ(canvas.Row(c.height - 1), c.bottom) << c.width << "x" << c.height;
    EXPECT_EQ(canvas.Row(0).substr(0, std::string("╔Restore Backup").size()), "╔Restore Backup")
        << c.width << "x" << c.height;
  }
  browser_.grid->SetNote("");
  const tui::Canvas canvas = Draw(*app_);
  EXPECT_EQ(canvas.Row(23).substr(0, std::string("╚═ Up/Down move").size()), "╚═ Up/Down move");
}

// A terminal too small for the layout: what fits is drawn, nothing more.
TEST_F(BrowserScreenTest, TinyTerminals) {
  for (const auto& [width, height] : {std::pair{1, 1}, {2, 2}, {8, 3}, {20, 6}, {30, 12}}) {
    tui::Canvas canvas(width, height);
    browser_.grid->SetRect(canvas.Bounds());
    browser_.grid->Draw(canvas);
    if (width >= 2 && height >= 2) {
      EXPECT_EQ(canvas.At(0, 0).text, "╔") << width << "x" << height;
    }
    Press(*app_, tui::Key::Named(tui::KeyCode::kDown), filter_);
  }
  EXPECT_EQ(browser_.tree->GetCurrentNode()->Text(), "esc\x1b[31mred");
}

}  // namespace
}  // namespace restore_backup
