/*
 * Drives a TreeView through keys and direct node changes, then checks the characters and styles it
 * draws on a Canvas and the node it highlights. Two helper trees serve as input: a small fixed
 * one, built afresh for each case, and a larger one that textual steps alter while a separate
 * flattening of the nodes gives the expected rows. View and test share the nodes, so a change to a
 * node must show at the next Draw without another SetRoot.
 */
#include "tui/tree_view.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tui {
namespace {

std::shared_ptr<TreeNode> Node(const std::string& text, uint8_t color, bool selectable) {
  auto node = std::make_shared<TreeNode>(text, color);
  node->SetSelectable(selectable);
  return node;
}

// /tmp/x
// ├──a          (directory)
// │  └──a1      (directory)
// ├──kiv-f      (file: shown, never highlighted)
// └──b          (directory)
struct Fixture {
  // The rectangle has room for all five rows; tests that need scrolling or a border's marks set a
  // smaller one afterwards.
  Fixture() {
    a->AddChild(a1);
    root->AddChild(a);
    root->AddChild(file);
    root->AddChild(b);
    tree.SetRoot(root);
    tree.SetRect({0, 0, 80, 24});
  }
  // Also demands that the view use the key. Down on the last node counts as used although the
  // highlight stays; Tab does not, so such keys go to HandleKey directly.
  void Press(const Key& key) { EXPECT_TRUE(tree.HandleKey(key, nullptr)) << KeyName(key); }

  std::shared_ptr<TreeNode> root = Node("/tmp/x", kRed, true);
  std::shared_ptr<TreeNode> a = Node("a", kGreen, true);
  std::shared_ptr<TreeNode> a1 = Node("a1", kGreen, true);
  std::shared_ptr<TreeNode> file = Node("kiv-f", kWhite, false);
  std::shared_ptr<TreeNode> b = Node("b", kGreen, true);
  TreeView tree;
};

// The caller gives the width of `text` in columns because size() counts bytes, and a line
// character takes three in UTF-8: "├──a" is 10 bytes but 4 columns. `columns` must not exceed
// `width`, or the difference turns into a huge unsigned count.
std::string Pad(const std::string& text, int columns, int width) {
  return text + std::string(width - columns, ' ');
}

TEST(TreeViewTest, DrawsLinesAndColours) {
  Canvas canvas(80, 24);
  Fixture f;
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), Pad("/tmp/x", 6, 80));
  EXPECT_EQ(canvas.Row(1), Pad("├──a", 4, 80));
  EXPECT_EQ(canvas.Row(2), Pad("│  └──a1", 8, 80));
  EXPECT_EQ(canvas.Row(3), Pad("├──kiv-f", 8, 80));
  EXPECT_EQ(canvas.Row(4), Pad("└──b", 4, 80));
  EXPECT_EQ(canvas.Row(5), std::string(80, ' '));

  const uint8_t base = CurrentTheme().base_background;
  struct Cell {
    std::string name;
    int x, y;
    Style style;
  };
  // The highlight swaps the node's colour and the base background. Text starts at 3 times the
  // depth, so a1 at depth 2 starts at column 6; the root's six characters end at column 5, which
  // makes column 6 the first past its highlight.
  const Cell cells[] = {
      {"highlighted root", 0, 0, {base, kRed, 0}},
      {"highlight ends with the text", 6, 0, StyleFor(Role::kBackground)},
      {"branch", 0, 1, StyleFor(Role::kGraphics)},
      {"line through", 0, 2, StyleFor(Role::kGraphics)},
      {"directory", 3, 1, {kGreen, base, 0}},
      {"nested directory", 6, 2, {kGreen, base, 0}},
      {"file", 3, 3, {kWhite, base, 0}},
  };
  for (const Cell& c : cells) EXPECT_EQ(canvas.At(c.x, c.y).style, c.style) << c.name;

  f.tree.SetCurrentNode(f.a1);
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.At(0, 0).style, (Style{kRed, base, 0}));
  EXPECT_EQ(canvas.At(6, 2).style, (Style{base, kGreen, 0}));
}

TEST(TreeViewTest, CollapsedNodesHideTheirChildren) {
  Canvas canvas(80, 24);
  Fixture f;
  // Changed after SetRoot, so the view has to notice it by itself; hiding a1 moves kiv-f and b up
  // one row.
  f.a->SetExpanded(false);
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.Row(1), Pad("├──a", 4, 80));
  EXPECT_EQ(canvas.Row(2), Pad("├──kiv-f", 8, 80));
  EXPECT_EQ(canvas.Row(3), Pad("└──b", 4, 80));
}

TEST(TreeViewTest, HighlightMovesOverSelectableNodes) {
  const Key down = Key::Named(KeyCode::kDown);
  const Key up = Key::Named(KeyCode::kUp);
  struct Case {
    std::string name;
    std::vector<Key> keys;
    bool collapse_a;
    std::string current;
  };
  // From the root the selectable order is /tmp/x, a, a1, b. Three downs thus reach b past kiv-f,
  // and a fourth stays there.
  const Case cases[] = {
      {"opens on the root", {}, false, "/tmp/x"},
      {"down", {down}, false, "a"},
      {"down into a child", {down, down}, false, "a1"},
      {"down skips the file", {down, down, down}, false, "b"},
      {"down stops at the last", {down, down, down, down}, false, "b"},
      {"up skips the file", {down, down, down, up}, false, "a1"},
      {"up stops at the root", {up}, false, "/tmp/x"},
      {"j and k", {Key::Rune(U'j'), Key::Rune(U'j'), Key::Rune(U'k')}, false, "a"},
      {"right and left",
       {Key::Named(KeyCode::kRight), Key::Named(KeyCode::kLeft)},
       false,
       "/tmp/x"},
      {"end", {Key::Named(KeyCode::kEnd)}, false, "b"},
      {"home", {down, down, Key::Named(KeyCode::kHome)}, false, "/tmp/x"},
      {"G and g", {Key::Rune(U'G')}, false, "b"},
      {"g", {Key::Rune(U'G'), Key::Rune(U'g')}, false, "/tmp/x"},
      {"page down lands on the last selectable", {Key::Named(KeyCode::kPageDown)}, false, "b"},
      {"page up", {Key::Named(KeyCode::kEnd), Key::Named(KeyCode::kPageUp)}, false, "/tmp/x"},
      {"collapsed children are passed over", {down, down}, true, "b"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Applied before the first key: with a collapsed, two downs go from the root to a and on to b.
    f.a->SetExpanded(!c.collapse_a);
    for (const Key& key : c.keys) f.Press(key);
    EXPECT_EQ(f.tree.GetCurrentNode()->Text(), c.current) << c.name;
  }
}

TEST(TreeViewTest, EnterRunsTheSelectedFunctionOnly) {
  Fixture f;
  std::vector<std::string> selected;
  f.tree.SetSelectedFunc(
      [&](const std::shared_ptr<TreeNode>& node) { selected.push_back(node->Text()); });
  f.Press(Key::Named(KeyCode::kDown));
  f.Press(Key::Named(KeyCode::kEnter));
  f.Press(Key::Rune(U' '));
  EXPECT_EQ(selected, (std::vector<std::string>{"a", "a"}));
  EXPECT_TRUE(f.a->Expanded());
  // HandleKey returns false for these, which lets a container around the view act on them.
  for (KeyCode code : {KeyCode::kTab, KeyCode::kBacktab, KeyCode::kEsc}) {
    EXPECT_FALSE(f.tree.HandleKey(Key::Named(code), nullptr)) << KeyName(Key::Named(code));
  }
  EXPECT_FALSE(f.tree.HandleKey(Key::Rune(U'x'), nullptr));
}

// The view keeps its rows between keys and draws and remakes them where nodes change; after
// every step of each sequence, what it draws and where it puts the highlight must be what a
// flattening of the whole tree from scratch gives.
//
// /r
// ├──a
// │  ├──a1
// │  └──a2
// │     └──x
// ├──kiv-f      (file)
// ├──b          (folder not yet loaded)
// └──c
//    └──c1
class ChangingTree {
 public:
  ChangingTree() {
    Add("/r", "");
    // Each parent comes ahead of its children, since Add looks the parent up with at(), which
    // throws on a name not yet in the map.
    for (const char* name : {"a", "a1", "a2", "x", "kiv-f", "b", "c", "c1"}) {
      const std::string text = name;
      const std::string parent = text == "a1" || text == "a2" ? "a"
                                 : text == "x"                ? "a2"
                                 : text == "c1"               ? "c"
                                                              : "/r";
      Add(text, parent);
    }
    nodes_["kiv-f"]->SetSelectable(false);
    tree_.SetRoot(nodes_["/r"]);
    tree_.SetRect(canvas_.Bounds());
  }

  // Runs the operations of one step, separated by ", ": "collapse N", "expand N", "load N"
  // (adds the folders N1 and N2), "file N" (adds the file kiv-N), "unselectable N",
  // "current N", or a key: "down", "up", "pgdn", "end", "home".
  void Step(const std::string& step) {
    // Commas split the operations, and extracting words skips the blank after each comma. Nothing
    // is drawn between the operations of a step, so the view may have to take in several node
    // changes at once.
    std::istringstream in(step);
    std::string op;
    while (std::getline(in, op, ',')) {
      std::istringstream words(op);
      std::string verb;
      std::string name;
      words >> verb >> name;
      if (verb == "collapse" || verb == "expand") {
        nodes_.at(name)->SetExpanded(verb == "expand");
      } else if (verb == "load") {
        Add(name + "1", name);
        Add(name + "2", name);
      } else if (verb == "file") {
        Add("kiv-" + name, name)->SetSelectable(false);
      } else if (verb == "unselectable") {
        nodes_.at(name)->SetSelectable(false);
      } else if (verb == "current") {
        tree_.SetCurrentNode(nodes_.at(name));
      } else {
        const std::map<std::string, Key> keys = {{"down", Key::Named(KeyCode::kDown)},
                                                 {"up", Key::Named(KeyCode::kUp)},
                                                 {"pgdn", Key::Named(KeyCode::kPageDown)},
                                                 {"end", Key::Named(KeyCode::kEnd)},
                                                 {"home", Key::Named(KeyCode::kHome)}};
        ASSERT_TRUE(keys.contains(verb)) << op;
        tree_.HandleKey(keys.at(verb), nullptr);
      }
    }
  }

  // Draws the tree and compares it with the flattening from scratch, row by row.
  void Check(const std::string& context) {
    std::vector<Shown> shown = {{"/r", nodes_["/r"].get(), 0}};
    Flatten(*nodes_["/r"], "", 1, shown);
    // With more rows than the canvas has, the view would have to scroll and row y would no longer
    // be shown[y].
    ASSERT_LE(shown.size(), static_cast<size_t>(canvas_.Height())) << context;
    tree_.Draw(canvas_);
    const uint8_t base = CurrentTheme().base_background;
    for (int y = 0; y < canvas_.Height(); ++y) {
      std::string row = canvas_.Row(y);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased and equals the empty string.
      row.erase(row.find_last_not_of(' ') + 1);
      // Rows past the tree must be blank, which catches leftovers of a longer tree drawn earlier
      // on this canvas, after a collapse for instance.
      if (y >= static_cast<int>(shown.size())) {
        EXPECT_EQ(row, "") << context << ", row " << y;
        continue;
      }
      const Shown& want = shown[y];
      EXPECT_EQ(row, want.line) << context << ", row " << y;
      // Each level takes 3 columns, so the text of x at depth 3 starts at column 9. Checking every
      // shown row also finds a second highlight, and expects none when the current node is hidden.
      const bool highlighted =
          canvas_.At(3 * want.depth, y).style == Style{base, want.node->Color(), kAttrNone};
      EXPECT_EQ(highlighted, want.node == tree_.GetCurrentNode().get()) << context << ", row " << y;
    }
  }

  std::string Current() const { return tree_.GetCurrentNode()->Text(); }

 private:
  struct Shown {
    std::string line;
    const TreeNode* node;
    int depth;
  };

  // An empty `parent` marks the root. The returned reference stays good while other nodes are
  // added, as std::map does not move its elements. Names must be new: a repeated one would replace
  // the map entry while the earlier node stayed in the tree.
  std::shared_ptr<TreeNode>& Add(const std::string& name, const std::string& parent) {
    std::shared_ptr<TreeNode>& node = nodes_[name];
    node = std::make_shared<TreeNode>(name, parent.empty() ? kRed : kGreen);
    if (!parent.empty()) nodes_.at(parent)->AddChild(node);
    return node;
  }

  // Goes depth first, so a child's own rows directly follow it. A collapsed node adds nothing,
  // whatever the flags of its descendants.
  static void Flatten(const TreeNode& parent, const std::string& indent, int depth,
                      std::vector<Shown>& shown) {
    if (!parent.Expanded()) return;
    const auto& children = parent.Children();
    for (size_t i = 0; i < children.size(); ++i) {
      const bool last = i + 1 == children.size();
      shown.push_back(
          {indent + (last ? "└──" : "├──") + children[i]->Text(), children[i].get(), depth});
      // Below a last child the indent gets blanks, otherwise a line down to the next sibling. For
      // x, a has later siblings and a2 has none, which gives "│     └──x".
      Flatten(*children[i], indent + (last ? "   " : "│  "), depth + 1, shown);
    }
  }

  std::map<std::string, std::shared_ptr<TreeNode>> nodes_;
  Canvas canvas_{80, 30};
  TreeView tree_;
};

TEST(TreeViewTest, RowsFollowExpandingCollapsingAndLoading) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;  // drawn and compared after each
    std::string current;
  };
  // A node hidden by a collapse stays current, so expanding brings its highlight back; Down
  // pressed meanwhile goes to the root instead. After c is made unselectable, Up likewise goes to
  // /r, not to b. In "changes in one go", b gets b1 and b2, and b1 gets b11 and b12, so the row
  // above c is b2.
  const Case cases[] = {
      {"load above the highlight", {"current c1", "load b", "up"}, "c"},
      {"load below the highlight", {"current a", "load b", "down", "down"}, "a2"},
      {"load of the highlighted node", {"current b", "load b", "down"}, "b1"},
      {"collapse hides the highlight", {"current x", "collapse a", "down"}, "/r"},
      {"expand shows the hidden highlight again", {"current x", "collapse a", "expand a"}, "x"},
      {"collapse of the highlighted node",
       {"current a", "collapse a", "down", "expand a", "down"},
       "c"},
      {"load after a node that has children turns its last branch",
       {"current x", "load a2", "down"},
       "a21"},
      {"load after the last node of all", {"load c1", "end"}, "c12"},
      {"load inside a collapsed node shows once expanded",
       {"collapse a", "load a1", "expand a", "current a1", "down"},
       "a11"},
      {"changes in one go", {"current c", "collapse a, load b, load b1, collapse c", "up"}, "b2"},
      {"expand and collapse in one go", {"current x", "collapse a, expand a"}, "x"},
      {"collapse inside a collapsed node",
       {"collapse a", "collapse a2", "expand a", "current a2", "down"},
       "b"},
      {"a file added is passed over", {"current c", "file c", "end"}, "c1"},
      {"a node made unselectable is passed over", {"unselectable c1", "end"}, "c"},
      {"the highlight made unselectable", {"current c", "unselectable c", "up"}, "/r"},
      {"collapse and expand of the root",
       {"current c1", "collapse /r", "down", "expand /r", "end"},
       "c1"},
      {"page down over loaded folders", {"load b", "load b2", "pgdn"}, "c1"},
  };
  for (const Case& c : cases) {
    ChangingTree tree;
    tree.Check(c.name + ", at the start");
    for (const std::string& step : c.steps) {
      tree.Step(step);
      tree.Check(c.name + ", after " + step);
    }
    EXPECT_EQ(tree.Current(), c.current) << c.name;
  }
}

// A search moves the highlight over the selectable nodes that show, never to a file or into a
// collapsed folder, and goes on from the other end past the last.
TEST(TreeViewTest, FindMovesTheHighlightToShownNodesThatHoldTheText) {
  struct Step {
    std::string pattern;
    bool forward;
    SearchResult result;
    std::string highlighted;
  };
  struct Case {
    std::string name;
    bool collapse_a;
    std::vector<Step> steps;
  };
  // Steps of a case share one tree, so each search starts where the last left the highlight: from
  // a1 the next "a" lies past the end, hence kWrapped. "B" finds nothing because a capital makes
  // the match case-sensitive.
  const Case cases[] = {
      {"forward, then on from the top",
       false,
       {{"a", true, SearchResult::kFound, "a"},
        {"a", true, SearchResult::kFound, "a1"},
        {"a", true, SearchResult::kWrapped, "a"}}},
      {"backward from the root", false, {{"a", false, SearchResult::kWrapped, "a1"}}},
      {"smartcase", false, {{"B", true, SearchResult::kNotFound, "/tmp/x"}}},
      {"a file is never highlighted", false, {{"kiv", true, SearchResult::kNotFound, "/tmp/x"}}},
      {"a collapsed folder's children are not searched",
       true,
       {{"a1", true, SearchResult::kNotFound, "/tmp/x"}, {"b", true, SearchResult::kFound, "b"}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.a->SetExpanded(!c.collapse_a);
    for (const Step& step : c.steps) {
      EXPECT_EQ(f.tree.Find(TextPattern(step.pattern), step.forward), step.result)
          << c.name << ": " << step.pattern;
      EXPECT_EQ(f.tree.GetCurrentNode()->Text(), step.highlighted)
          << c.name << ": " << step.pattern;
    }
  }
}

TEST(TreeViewTest, PathFromTheRoot) {
  Fixture f;
  const auto path = f.tree.GetPath(f.a1);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], f.root);
  EXPECT_EQ(path[1], f.a);
  EXPECT_EQ(path[2], f.a1);
  // The root's path is the root alone, so an empty path can only mean a node outside the tree.
  EXPECT_EQ(f.tree.GetPath(f.root).size(), 1u);
  EXPECT_TRUE(f.tree.GetPath(Node("elsewhere", kWhite, true)).empty());
  EXPECT_FALSE(f.file->HasChildren());
  EXPECT_TRUE(f.a->HasChildren());
}

TEST(TreeViewTest, ScrollsToKeepTheHighlightInView) {
  Canvas canvas(20, 3);
  Fixture f;
  // Replaces the fixture's rectangle with one of three rows. The downs reach a, a1 and b; b is row
  // 4 of the tree, so the first row shown must become 2.
  f.tree.SetRect(canvas.Bounds());
  for (int i = 0; i < 3; ++i) f.Press(Key::Named(KeyCode::kDown));
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), Pad("│  └──a1", 8, 20));
  EXPECT_EQ(canvas.Row(1), Pad("├──kiv-f", 8, 20));
  EXPECT_EQ(canvas.Row(2), Pad("└──b", 4, 20));
  f.Press(Key::Named(KeyCode::kHome));
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), Pad("/tmp/x", 6, 20));
}

TEST(TreeViewTest, ScrollMarksShowRowsOutOfView) {
  Canvas canvas(20, 5);  // three rows of the five
  Fixture f;
  f.tree.SetBorder(true);
  f.tree.SetRect(canvas.Bounds());
  // Rows 0 to 2 show, with kiv-f and b below them. End then brings rows 2 to 4 into view, and the
  // mark moves to the top border.
  f.tree.Draw(canvas);
  EXPECT_EQ(f.tree.ContentOutOfView(), (OutOfView{false, true}));
  EXPECT_EQ(canvas.Row(4), "└────────────────▼─┘");
  f.Press(Key::Named(KeyCode::kEnd));
  f.tree.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "┌────────────────▲─┐");
  EXPECT_EQ(canvas.Row(4), "└──────────────────┘");
  // Without a border of its own, the rows are for the container around it to mark.
  f.tree.SetBorder(false);
  // Three rows again, as many as the border left inside, so /tmp/x and a stay out of view above.
  f.tree.SetRect({0, 0, 20, 3});
  f.tree.Draw(canvas);
  EXPECT_EQ(f.tree.RowsOutOfView(), (OutOfView{true, false}));
}

TEST(TreeViewTest, ScrollsOnWhereTheHighlightCannotMove) {
  Canvas canvas(20, 2);
  TreeView tree;
  auto root = Node("/", kRed, true);
  root->AddChild(Node("d", kGreen, true));
  root->AddChild(Node("kiv-1", kWhite, false));
  root->AddChild(Node("kiv-2", kWhite, false));
  tree.SetRoot(root);
  tree.SetRect(canvas.Bounds());
  // The highlight stops on d, the last selectable node, so the second and third Down scroll one
  // row each. The fourth changes nothing, as the last two of the four rows already show. Up moves
  // the highlight to the root, and the view jumps back to it.
  const std::pair<Key, std::vector<std::string>> steps[] = {
      {Key::Named(KeyCode::kDown), {"/", "├──d"}},
      {Key::Named(KeyCode::kDown), {"├──d", "├──kiv-1"}},
      {Key::Named(KeyCode::kDown), {"├──kiv-1", "└──kiv-2"}},
      {Key::Named(KeyCode::kDown), {"├──kiv-1", "└──kiv-2"}},
      {Key::Named(KeyCode::kUp), {"/", "├──d"}},
  };
  for (const auto& [key, rows] : steps) {
    tree.HandleKey(key, nullptr);
    tree.Draw(canvas);
    EXPECT_EQ(canvas.Row(0).substr(0, rows[0].size()), rows[0]);
    EXPECT_EQ(canvas.Row(1).substr(0, rows[1].size()), rows[1]);
  }
  EXPECT_EQ(tree.GetCurrentNode(), root);
}

TEST(TreeViewTest, DrawsWhatFitsAtAnySize) {
  // A border takes a cell on each side, so none of these sizes leaves room for text: the height is
  // at most 2 or the width is 1. The page keys must still be used and end on the root.
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 1}, {4, 2}, {80, 1}, {1, 24}};
  for (const auto& [width, height] : sizes) {
    Canvas canvas(width, height);
    Fixture f;
    f.tree.SetRect(canvas.Bounds());
    f.tree.SetBorder(true);
    f.Press(Key::Named(KeyCode::kPageDown));
    f.tree.Draw(canvas);
    f.Press(Key::Named(KeyCode::kPageUp));
    f.tree.Draw(canvas);
    EXPECT_EQ(f.tree.GetCurrentNode(), f.root) << width << "x" << height;
  }
  // Without SetRoot there is no node to draw or highlight, and Down comes back unused.
  TreeView empty;
  Canvas canvas(10, 3);
  empty.SetRect(canvas.Bounds());
  empty.Draw(canvas);
  EXPECT_FALSE(empty.HandleKey(Key::Named(KeyCode::kDown), nullptr));
}

}  // namespace
}  // namespace tui
