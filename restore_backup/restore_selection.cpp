#include "restore_backup/restore_selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <utility>

#include "screens/choice_form.h"
#include "screens/key_hints.h"
#include "text/sanitize.h"
#include "tui/checkbox.h"
#include "tui/modal.h"
#include "tui/text_view.h"

namespace restore_backup {

namespace {

constexpr char kHeading[] = "Choose item(s) to Restore";
constexpr char kAll[] = "All";
constexpr char kMirroring[] = "mirroring";

// The fixed entry names, the item each gives, and whether it needs a "files.txt".
struct Rule {
  const char* name;
  const char* item;
  bool needs_list;
};
constexpr Rule kRules[] = {
    {"labs", "lab", true},
    {"images", "image", true},
    {"customs", "customs", true},
    {"database.gz", "database", false},
};

// Whether the entry holds a file list (any kind of file counts, links followed), or whether
// that could not be told: only a missing file or folder is a clear no, any other failure means
// the storage did not answer.
enum class FileList { kFound, kMissing, kUnknown };

FileList HasFileList(const std::string& folder, const std::string& name) {
  struct stat info;
  if (stat((folder + name + "/files.txt").c_str(), &info) == 0) return FileList::kFound;
  return errno == ENOENT || errno == ENOTDIR ? FileList::kMissing : FileList::kUnknown;
}

// The item that the entry `name` gives, "" for none, or nothing when that could not be told.
std::optional<std::string> ItemOf(const std::string& folder, const std::string& name) {
  const auto listed = [&](const std::string& item) -> std::optional<std::string> {
    switch (HasFileList(folder, name)) {
      case FileList::kFound:
        return item;
      case FileList::kMissing:
        return "";
      case FileList::kUnknown:
        break;
    }
    return std::nullopt;
  };
  for (const Rule& rule : kRules) {
    if (name != rule.name) continue;
    return rule.needs_list ? listed(rule.item) : rule.item;
  }
  if (name.find("tmp-") != std::string::npos) return listed(name);
  return "";
}

// Shows the mirroring warning in place of the form; its "OK" brings the form back as it was.
void WarnAboutMirroring(tui::Application& app, const std::shared_ptr<tui::Form>& form) {
  auto warning = std::make_shared<tui::Modal>();
  warning->SetText(kMirroringWarning);
  warning->AddButtons({"OK"});
  warning->SetDoneFunc([&app, form](int, const std::string&) {
    // The form gives the focus back to the element it had: "mirroring".
    app.SetRoot(form, true);
  });
  app.SetRoot(warning, false);
}

void AddBoxes(tui::Application& app, const std::shared_ptr<tui::Form>& form,
              const std::vector<std::string>& items) {
  form->AddItem(std::make_shared<tui::Checkbox>(kAll, false));
  for (const std::string& item : items) form->AddItem(std::make_shared<tui::Checkbox>(item, false));
  screens::LinkAll(*form, kAll, items);
  // The form owns the box and its reaction: it holds the form weakly.
  const std::weak_ptr<tui::Form> weak_form = form;
  auto mirroring = std::make_shared<tui::Checkbox>(kMirroring, false);
  mirroring->SetChangedFunc([&app, weak_form](bool on) {
    const auto shown = weak_form.lock();
    if (on && shown) WarnAboutMirroring(app, shown);
  });
  form->AddItem(mirroring);
}

}  // namespace

std::string FolderPath(const std::vector<std::shared_ptr<tui::TreeNode>>& path) {
  std::string folder;
  for (const auto& node : path) folder += node->Text() + "/";
  return folder;
}

bool MayGiveItem(std::string_view name) {
  return name.find("tmp-") != std::string_view::npos ||
         std::any_of(std::begin(kRules), std::end(kRules),
                     [&](const Rule& rule) { return name == rule.name; });
}

std::string NothingToRestoreMessage(const std::string& folder) {
  return "Nothing to restore in " + text::SanitizeLine(folder) +
         "\n\nA backup folder holds labs, images or customs (each with a files.txt), "
         "database.gz, or folders named tmp-... with a files.txt.";
}

std::string UnreadableMessage(const std::string& folder, const std::string& reason) {
  return "Unable to read " + text::SanitizeLine(folder) + "\nReason: " + text::SanitizeLine(reason);
}

std::optional<std::vector<std::string>> DetectItems(const std::string& folder,
                                                    const std::vector<std::string>& names,
                                                    const std::function<bool()>& answers) {
  std::vector<std::string> items;
  std::optional<bool> answered;
  for (const std::string& name : names) {
    std::optional<std::string> item = ItemOf(folder, name);
    if (!item) {
      if (!answered) answered = answers();
      if (!*answered) return std::nullopt;
      continue;
    }
    if (!item->empty()) items.push_back(std::move(*item));
  }
  return items;
}

std::shared_ptr<tui::Form> BuildRestoreForm(tui::Application& app,
                                            const std::vector<std::string>& items,
                                            SelectionActions actions) {
  auto form = std::make_shared<tui::Form>();
  form->AddItem(screens::MakeHeading(kHeading));
  AddBoxes(app, form, items);

  tui::Form* self = form.get();  // the form owns the callbacks that use it
  form->AddButton("Restore", [self, restore = std::move(actions.restore)] {
    if (restore) restore(*self);
  });
  form->AddButton("Cancel", std::move(actions.cancel));
  form->SetBorder(true);
  form->SetTitle("Restore Backup");
  form->SetTitleAlign(tui::Align::kLeft);
  form->SetHints(screens::kChoiceFormHints);
  return form;
}

}  // namespace restore_backup
