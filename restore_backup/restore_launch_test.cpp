/*
 * Checks the restore command from the selection form through to the shell. Two tests build the
 * form, press the space bar on its boxes and hand the checked labels to RestoreCommand. The first
 * compares the exact text; the last has a real shell split the words and compares the arguments
 * byte for byte.
 */
#include "restore_backup/restore_launch.h"

#include <gtest/gtest.h>

#include "process/shell.h"
#include "restore_backup/restore_selection.h"
#include "restore_backup/test_support.h"
#include "screens/choice_form.h"
#include "tui/checkbox.h"

namespace restore_backup {
namespace {

// Must equal what jobs::LaunchPrefix gives for the restore job; its length also marks where the
// arguments start in the last test.
constexpr char kPrefix[] =
    "screen -L -Logfile /tmp/kiv-restore -md -S kiv-restore /opt/vestrol/scripts/kiv_restore.sh";

TEST(RestoreCommandTest, CheckedBoxesThenPath) {
  struct Case {
    std::string name;
    std::vector<std::string> items;
    // Boxes to toggle, in this order; "All" also turns on every item's box, but not "mirroring".
    std::vector<std::string> checked;
    std::string folder;
    std::string words;  // after the prefix
  };
  const std::vector<std::string> sample = {"customs", "database", "image", "lab", "tmp-lab1"};
  const Case cases[] = {
      {"no box", sample, {}, "/tmp/kiv-bkp-storage/2026/", " -path '/tmp/kiv-bkp-storage/2026/'"},
      {"all",
       sample,
       {"All"},
       "/tmp/kiv-bkp-storage/2026/",
       " '-All' '-customs' '-database' '-image' '-lab' '-tmp-lab1' -path "
       "'/tmp/kiv-bkp-storage/2026/'"},
      {"all and mirroring",
       {"database"},
       {"All", "mirroring"},
       "/m/",
       " '-All' '-database' '-mirroring' -path '/m/'"},
      {"only mirroring", sample, {"mirroring"}, "/m/", " '-mirroring' -path '/m/'"},
      {"items in form order",
       sample,
       {"tmp-lab1", "customs"},
       "/m/",
       " '-customs' '-tmp-lab1' -path '/m/'"},
      {"hostile names",
       {"tmp-it's", "tmp-$(touch /tmp/pwned)", "tmp-`id`;x", "-tmp-dash"},
       {"All"},
       "/tmp/kiv-bkp-storage/a b/\"q\" it's/",
       " '-All' '-tmp-it'\\''s' '-tmp-$(touch /tmp/pwned)' '-tmp-`id`;x' '--tmp-dash' -path "
       "'/tmp/kiv-bkp-storage/a b/\"q\" it'\\''s/'"},
  };
  for (const Case& c : cases) {
    auto app = testing_support::MakeApp();
    const auto form = BuildRestoreForm(*app, c.items);
    for (const std::string& label : c.checked) {
      form->Find<tui::Checkbox>(label)->HandleKey(tui::Key::Rune(U' '), [](tui::Widget*) {});
    }
    // The labels come in form order, so toggling "tmp-lab1" and then "customs" still puts
    // '-customs' first.
    EXPECT_EQ(RestoreCommand(c.folder, screens::CheckedLabels(*form)), kPrefix + c.words) << c.name;
  }
}

// An empty folder still gives the word '', so "-path" keeps its argument.
TEST(RestoreCommandTest, JoiningWithNoItems) {
  EXPECT_EQ(RestoreCommand("", {}), std::string(kPrefix) + " -path ''");
}

// Each word reaches the script as one argument, unchanged: the shell itself splits the line.
TEST(RestoreCommandTest, ShellSplitsIntoTheOriginalArguments) {
  const std::string folder = "/s/a  b/'q' \"d\" $(touch /tmp/pwned) `x`;y -z [red] \x1b[1m\xff/";
  auto app = testing_support::MakeApp();
  const auto form = BuildRestoreForm(*app, {"tmp-'$HOME' \\ \"", "tmp-\n-x"});
  form->Find<tui::Checkbox>("All")->HandleKey(tui::Key::Rune(U' '), [](tui::Widget*) {});
  const std::string command = RestoreCommand(folder, screens::CheckedLabels(*form));
  // Cutting off the prefix leaves the arguments alone, so the restore itself is not launched.
  const std::string words = command.substr(std::string(kPrefix).size());
  // printf repeats its format for each argument and ends each with a NUL, which no argument can
  // hold, so even the item with a newline keeps clear bounds.
  const process::ProcessResult result =
      process::RunProgram({"sh", "-c", "printf '%s\\0' " + words});
  ASSERT_TRUE(result.started);
  // Each NUL is added as a char, because a string literal would be cut short at it.
  const std::string want = std::string("-All") + '\0' + "-tmp-'$HOME' \\ \"" + '\0' + "-tmp-\n-x" +
                           '\0' + "-path" + '\0' + folder + '\0';
  EXPECT_EQ(result.output, want);
}

}  // namespace
}  // namespace restore_backup
