#include "setserver/server_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tui/drop_down.h"
#include "tui/input_field.h"
#include "tui/theme.h"

namespace setserver {
namespace {

using tui::Key;
using tui::KeyCode;

// Moves the focus as the application does: the old leaf is blurred and a container passes the
// focus on to a child.
class FocusTracker {
 public:
  void Set(tui::Widget* widget) {
    if (leaf_) leaf_->Blur();
    leaf_ = nullptr;
    widget->Focus([&](tui::Widget* child) { Set(child); });
    if (!leaf_ && widget->HasFocus()) leaf_ = widget;
  }
  tui::FocusFn Fn() {
    return [this](tui::Widget* widget) { Set(widget); };
  }

 private:
  tui::Widget* leaf_ = nullptr;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

const storage_tool::ServerConfig kStored = {"lab-ftp", "FTP",    "127.0.0.1",
                                            "backups", "labftp", "0bscur3d-pw"};

// The server form as the screen builds it, shown as the root of an application would be, with
// what its buttons asked for recorded.
class ServerFormFixture : public testing::Test {
 protected:
  void Build(const storage_tool::ServerConfig& read, tui::TerminalSize size = {80, 24}) {
    focus_ = FocusTracker();  // its leaf belongs to the form being replaced
    ServerFormActions actions;
    // "Submit" saves as the screen does, with the storage tool and the file recorded.
    actions.submit = [this,
                      read_password = read.password](const storage_tool::ServerConfig& shown) {
      const auto obscure = [this](const std::string& plain) {
        obscured_.push_back(plain);
        return obscure_fails_ ? std::string() : "obscured(" + plain + ")";
      };
      said_ = SaveSettings(shown, read_password, obscure,
                           [this](const storage_tool::ServerConfig& config) {
                             written_.push_back(config);
                             return write_fails_;
                           });
      ++stops_;
    };
    actions.refused = [this](const std::string& message) { refused_.push_back(message); };
    actions.test = [this](const storage_tool::ServerConfig& shown) { tested_.push_back(shown); };
    actions.quit = [this] { ++stops_; };
    form_ = BuildServerForm(read, size, actions);
    form_->SetRect({0, 0, size.columns, size.rows});
    focus_.Set(form_.get());
  }

  void Press(const Key& key) { form_->HandleKey(key, focus_.Fn()); }
  void Press(KeyCode code, int times = 1) {
    for (int i = 0; i < times; ++i) Press(Key::Named(code));
  }
  void Type(const std::string& ascii) {
    for (char c : ascii) Press(Key::Rune(static_cast<char32_t>(c)));
  }
  // With the focus on an input field: empties it and types `text`.
  void Replace(const std::string& label, const std::string& text) {
    Press(KeyCode::kBackspace, static_cast<int>(Field(label).GetText().size()));
    Type(text);
  }
  // Moves the focus to the element `index`: the six items, then the three buttons.
  void FocusOn(int index) {
    for (int step = 0; step < 9 && form_->FocusedIndex() < index; ++step) Press(KeyCode::kTab);
    for (int step = 0; step < 9 && form_->FocusedIndex() > index; ++step) {
      Press(KeyCode::kBacktab);
    }
  }
  tui::InputField& Field(const std::string& label) { return *form_->Find<tui::InputField>(label); }
  tui::DropDown& Protocol() { return *form_->Find<tui::DropDown>("Server Protocol"); }
  // Moves from the drop-down to the button: six items, then "Submit", "Quit" and "Test".
  void PressButton(int button) {
    Press(KeyCode::kTab, 6 + button - form_->FocusedIndex());
    Press(KeyCode::kEnter);
  }

  std::shared_ptr<tui::Form> form_;
  FocusTracker focus_;
  std::vector<std::string> obscured_;
  std::vector<storage_tool::ServerConfig> written_;
  std::vector<storage_tool::ServerConfig> tested_;
  std::vector<std::string> refused_;  // what "Submit" said instead of saving
  int stops_ = 0;
  bool obscure_fails_ = false;
  std::string write_fails_;  // what the file's writer says; "" when it wrote
  std::string said_;         // what saving said
};

TEST(FormMarginsTest, CentreTheItemsAndNeverGoNegative) {
  struct Case {
    int columns, rows;
    int margin_columns, margin_rows;
  };
  const Case cases[] = {
      {80, 24, 20, 4}, {81, 25, 20, 4}, {100, 40, 30, 12}, {40, 16, 0, 0},
      {41, 17, 0, 0},  {39, 15, 0, 0},  {38, 14, 0, 0},    {30, 12, 0, 0},
      {0, 0, 0, 0},    {39, 24, 0, 4},  {80, 10, 20, 0},   {1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Margins margins = FormMargins({c.columns, c.rows});
    EXPECT_EQ(margins.columns, c.margin_columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(margins.rows, c.margin_rows) << c.columns << "x" << c.rows;
  }
}

// At 80x24 the items stand 20 columns and 4 rows inside the border: labels from column 21 in
// a column of 17, fields from column 38.
TEST_F(ServerFormFixture, DrawsAt80x24) {
  Build(kStored);
  tui::Canvas canvas(80, 24);
  form_->Draw(canvas);

  const std::string blank = "║" + std::string(78, ' ') + "║";
  std::vector<std::string> want(24, blank);
  want[0] = "╔Server Configuration" + Repeat("═", 58) + "╗";
  const auto row = [](const std::string& inside) {
    return "║" + std::string(20, ' ') + Pad(inside, 58) + "║";
  };
  want[5] = row("Server Protocol  FTP");
  want[7] = row("Server Label     lab-ftp");
  want[9] = row("Server Address   127.0.0.1");
  want[11] = row("Remote Directory backups");
  want[13] = row("Username         labftp");
  want[15] = row("Password         ***********");
  want[17] = row("  Submit     Quit     Test");
  // The bottom border names the keys of the form.
  want[23] = "╚═ Tab next  Up/Down move  Enter open/press  Ctrl-U clear  Ctrl-C menu " +
             Repeat("═", 8) + "╝";
  for (int y = 0; y < 24; ++y) EXPECT_EQ(canvas.Row(y), want[y]) << "row " << y;

  // Where each field's colour starts and ends: the drop-down as wide as "SFTP", the text fields
  // 20 columns, the password field cut at the right margin.
  struct Span {
    const char* what;
    int y, x0, x1;  // the field covers x0..x1 and not the cells on either side
    tui::Role role;
  };
  const Span spans[] = {
      {"focused drop-down", 5, 38, 41, tui::Role::kFieldFocused},
      {"label field", 7, 38, 57, tui::Role::kField},
      {"user field", 13, 38, 57, tui::Role::kField},
      {"password field", 15, 38, 58, tui::Role::kField},
      {"Submit", 17, 21, 30, tui::Role::kButton},
      {"Quit", 17, 32, 39, tui::Role::kButton},
      {"Test", 17, 41, 48, tui::Role::kButton},
  };
  const tui::Style background = tui::StyleFor(tui::Role::kBackground);
  for (const Span& span : spans) {
    const tui::Style style = tui::StyleFor(span.role);
    for (int x = span.x0; x <= span.x1; ++x) {
      EXPECT_EQ(canvas.At(x, span.y).style.bg, style.bg) << span.what << " at " << x;
    }
    EXPECT_EQ(canvas.At(span.x0 - 1, span.y).style.bg, background.bg) << span.what << " before";
    EXPECT_EQ(canvas.At(span.x1 + 1, span.y).style.bg, background.bg) << span.what << " after";
  }
  EXPECT_EQ(canvas.At(21, 7).style, tui::StyleFor(tui::Role::kLabel));
}

TEST_F(ServerFormFixture, DropDownStartsOnTheProtocolRead) {
  struct Case {
    std::string protocol;
    std::string shown;
  };
  const Case cases[] = {{"FTP", "FTP"}, {"SFTP", "SFTP"}, {"", "SFTP"}, {"ftp", "SFTP"}};
  for (const Case& c : cases) {
    storage_tool::ServerConfig read = kStored;
    read.protocol = c.protocol;
    Build(read);
    EXPECT_EQ(Protocol().CurrentText(), c.shown) << c.protocol;
    EXPECT_FALSE(Protocol().IsOpen());
    // "Submit" untouched writes what is shown; the callback's first call set the protocol.
    PressButton(0);
    ASSERT_EQ(written_.size(), 1u) << c.protocol;
    EXPECT_EQ(written_[0].protocol, c.shown) << c.protocol;
    written_.clear();
  }
}

TEST_F(ServerFormFixture, SubmitUntouchedWritesWhatWasReadWithoutObscuringAgain) {
  Build(kStored);
  PressButton(0);
  ASSERT_EQ(written_.size(), 1u);
  EXPECT_EQ(written_[0], kStored);
  EXPECT_TRUE(obscured_.empty());
  EXPECT_EQ(stops_, 1);
}

TEST_F(ServerFormFixture, SubmitWritesTheEditedValues) {
  struct Case {
    std::string name;
    std::vector<KeyCode> protocol_keys;  // on the drop-down, before the fields are edited
    std::string password;                // typed in place of the stored one
    std::string protocol;
    std::vector<std::string> obscured;
    std::string stored_password;
  };
  const Case cases[] = {
      {"SFTP chosen, new password",
       {KeyCode::kEnter, KeyCode::kDown, KeyCode::kEnter},
       " it's \"new\" ",
       "SFTP",
       {" it's \"new\" "},
       "obscured( it's \"new\" )"},
      {"SFTP then FTP again, one character changed",
       {KeyCode::kEnter, KeyCode::kTab, KeyCode::kEnter, KeyCode::kEnter, KeyCode::kBacktab,
        KeyCode::kEnter},
       "0bscur3d-pW",
       "FTP",
       {"0bscur3d-pW"},
       "obscured(0bscur3d-pW)"},
      {"password emptied", {}, "", "FTP", {""}, "obscured()"},
      {"password typed back as it was", {}, "0bscur3d-pw", "FTP", {}, "0bscur3d-pw"},
  };
  for (const Case& c : cases) {
    Build(kStored);
    obscured_.clear();
    written_.clear();
    for (KeyCode code : c.protocol_keys) Press(code);
    Press(KeyCode::kTab);
    Replace("Server Label", "new label");
    Press(KeyCode::kEnter);
    Replace("Server Address", "10.0.0.9");
    Press(KeyCode::kEnter);
    Replace("Remote Directory", "");
    Press(KeyCode::kTab);
    Replace("Username", "someone else");
    Press(KeyCode::kTab);
    Replace("Password", c.password);
    PressButton(0);

    ASSERT_EQ(written_.size(), 1u) << c.name;
    const storage_tool::ServerConfig want = {"new label", c.protocol,     "10.0.0.9",
                                             "",          "someone else", c.stored_password};
    EXPECT_EQ(written_[0], want) << c.name;
    EXPECT_EQ(obscured_, c.obscured) << c.name;
  }
  EXPECT_EQ(stops_, 4);
}

// The password field shows the stored password's obscured form; what is typed into it is a new
// password, never one appended to that form.
TEST_F(ServerFormFixture, TheFirstEditReplacesTheStoredPassword) {
  struct Case {
    std::string name;
    std::vector<Key> keys;
    std::string stored_password;
  };
  const Case cases[] = {
      {"typed", {Key::Rune(U'x'), Key::Rune(U'y')}, "obscured(xy)"},
      {"typed after moving",
       {Key::Named(KeyCode::kLeft), Key::Ctrl('a'), Key::Rune(U'x')},
       "obscured(x)"},
      {"emptied by one backspace", {Key::Named(KeyCode::kBackspace)}, "obscured()"},
      {"only moved", {Key::Named(KeyCode::kLeft), Key::Named(KeyCode::kHome)}, "0bscur3d-pw"},
  };
  for (const Case& c : cases) {
    Build(kStored);
    written_.clear();
    Press(KeyCode::kTab, 5);
    for (const Key& key : c.keys) Press(key);
    PressButton(0);
    ASSERT_EQ(written_.size(), 1u) << c.name;
    EXPECT_EQ(written_[0].password, c.stored_password) << c.name;
  }
}

TEST_F(ServerFormFixture, FailedObscuringKeepsTheStoredSettings) {
  for (const std::string& typed : {std::string("new secret"), std::string()}) {
    Build(kStored);
    obscure_fails_ = true;
    Press(KeyCode::kTab, 5);
    Replace("Password", typed);
    PressButton(0);
    EXPECT_EQ(obscured_, std::vector<std::string>{typed});
    EXPECT_TRUE(written_.empty()) << typed;
    EXPECT_EQ(said_, "Settings not saved: the storage tool could not obscure the password");
    EXPECT_EQ(stops_, 1);
    obscured_.clear();
    stops_ = 0;
  }
}

TEST_F(ServerFormFixture, AFailedWriteIsReported) {
  Build(kStored);
  write_fails_ = "/opt/vestrol cannot be written: Read-only file system";
  PressButton(0);
  EXPECT_EQ(written_.size(), 1u);
  EXPECT_EQ(said_, "Settings not saved: /opt/vestrol cannot be written: Read-only file system");
  write_fails_.clear();
  PressButton(0);
  EXPECT_EQ(said_, "");
}

TEST(RefusedSettingsTest, ALabelTheFileCannotCarryOrAnEmptyAddressIsRefused) {
  struct Case {
    std::string name;
    std::string label;
    std::string host;
    std::string refused;
  };
  const Case cases[] = {
      {"both set", "lab-ftp", "127.0.0.1", ""},
      {"no label", "", "127.0.0.1", "Settings not saved: the server label is empty"},
      {"no address", "lab-ftp", "", "Settings not saved: the server address is empty"},
      {"neither", "", "", "Settings not saved: the server label is empty"},
      {"brackets", "lab sftp[x]", "127.0.0.1",
       R"(Settings not saved: the server label may not hold "[", "]")"},
      {"brackets and no address", "lab sftp[x]", "",
       R"(Settings not saved: the server label may not hold "[", "]")"},
      {"only a blank", " ", "h", "Settings not saved: the server label may not start with a space"},
  };
  for (const Case& c : cases) {
    storage_tool::ServerConfig shown = kStored;
    shown.label = c.label;
    shown.host = c.host;
    EXPECT_EQ(RefusedSettings(shown), c.refused) << c.name;
  }
}

// "Submit" with settings that cannot work says why and neither obscures nor writes; the form
// stays, and once the settings are mended "Submit" saves them.
TEST_F(ServerFormFixture, SubmitRefusesSettingsThatCannotWork) {
  struct Case {
    int item;  // 1 the label, 2 the address
    std::string typed;
    std::string refused;
    std::string mended;
  };
  const Case cases[] = {
      {1, "lab sftp[x]", R"(Settings not saved: the server label may not hold "[", "]")",
       "lab sftp x"},
      {1, "-lead", R"(Settings not saved: the server label may not start with "-")", "lead"},
      {1, "", "Settings not saved: the server label is empty", "lab"},
      {2, "", "Settings not saved: the server address is empty", "10.0.0.9"},
  };
  for (const Case& c : cases) {
    Build(kStored);
    refused_.clear();
    written_.clear();
    obscured_.clear();
    stops_ = 0;
    const std::string field = c.item == 1 ? "Server Label" : "Server Address";
    FocusOn(c.item);
    Replace(field, c.typed);
    FocusOn(5);
    Replace("Password", "new");
    PressButton(0);
    EXPECT_EQ(refused_, std::vector<std::string>{c.refused}) << c.typed;
    EXPECT_TRUE(written_.empty()) << c.typed;
    EXPECT_TRUE(obscured_.empty()) << c.typed;
    EXPECT_EQ(stops_, 0) << c.typed;

    FocusOn(c.item);
    Replace(field, c.mended);
    PressButton(0);
    EXPECT_EQ(refused_.size(), 1u) << c.typed;
    ASSERT_EQ(written_.size(), 1u) << c.typed;
    EXPECT_EQ(c.item == 1 ? written_[0].label : written_[0].host, c.mended) << c.typed;
    EXPECT_EQ(written_[0].password, "obscured(new)") << c.typed;
    EXPECT_EQ(stops_, 1) << c.typed;
  }
}

TEST_F(ServerFormFixture, QuitWritesNothing) {
  Build(kStored);
  Press(KeyCode::kTab);
  Replace("Server Label", "changed");
  Press(KeyCode::kTab, 4);
  Replace("Password", "changed too");
  PressButton(1);
  EXPECT_TRUE(written_.empty());
  EXPECT_TRUE(obscured_.empty());
  EXPECT_TRUE(tested_.empty());
  EXPECT_EQ(stops_, 1);
}

// "Test" hands on what the form shows now, the password as typed, and neither saves nor ends
// the screen.
TEST_F(ServerFormFixture, TestHandsOnTheSettingsShown) {
  Build(kStored);
  Press(KeyCode::kEnter);
  Press(KeyCode::kDown);
  Press(KeyCode::kEnter);  // SFTP
  Press(KeyCode::kTab);
  Replace("Server Label", "other");
  Press(KeyCode::kTab, 4);
  Replace("Password", "typed");
  PressButton(2);
  storage_tool::ServerConfig want = kStored;
  want.protocol = "SFTP";
  want.label = "other";
  want.password = "typed";
  ASSERT_EQ(tested_.size(), 1u);
  EXPECT_EQ(tested_[0], want);
  EXPECT_TRUE(written_.empty());
  EXPECT_TRUE(obscured_.empty());
  EXPECT_EQ(stops_, 0);
}

// On terminals too small for the form it draws what fits, the focused element shows, and the
// buttons still work.
TEST_F(ServerFormFixture, SmallTerminalsStillDrawAndWork) {
  const tui::TerminalSize sizes[] = {{30, 12}, {0, 0}, {39, 15}, {12, 4}};
  for (const tui::TerminalSize size : sizes) {
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    written_.clear();
    Build(kStored, size);
    // A size that cannot be read gives no margins; the form is drawn at 30x12 then.
    const int columns = size.columns > 0 ? size.columns : 30;
    const int rows = size.rows > 0 ? size.rows : 12;
    form_->SetRect({0, 0, columns, rows});
    tui::Canvas canvas(columns, rows);
    form_->Draw(canvas);
    EXPECT_EQ(canvas.Row(0).rfind("╔Se", 0), 0u) << name << ": " << canvas.Row(0);
    Press(KeyCode::kTab, 6);
    form_->Draw(canvas);
    bool shown = false;
    for (int y = 1; y < rows - 1; ++y) shown |= canvas.Row(y).find("Submit") != std::string::npos;
    EXPECT_TRUE(shown) << name;
    Press(KeyCode::kEnter);
    EXPECT_EQ(written_.size(), 1u) << name;
  }
}

}  // namespace
}  // namespace setserver
