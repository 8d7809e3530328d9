#include "create_backup/create_backup.h"

#include <string>
#include <utility>
#include <vector>

#include "lib/choice_form.h"
#include "lib/job.h"
#include "lib/job_screen.h"
#include "lib/key_filters.h"
#include "lib/key_hints.h"
#include "tui/checkbox.h"

namespace create_backup {

namespace {

constexpr char kAll[] = "All";
constexpr char kMirroring[] = "Mirroring";

struct Item {
  const char* label;
  bool initially_on;
};

// The backup items in the order of the form.
constexpr Item kItems[] = {
    {"Labs backup", true},         {"Database backup", true},
    {"Images backup", false},      {"Templates/Icons/Config-script backup", false},
    {"Tmp Folders backup", false},
};

// The script's flags, in the order the script takes them (not the order of the form).
struct Flag {
  const char* text;
  const char* label;
};
constexpr Flag kFlags[] = {
    {" -lab", "Labs backup"},
    {" -database", "Database backup"},
    {" -image", "Images backup"},
    {" -tmp", "Tmp Folders backup"},
    {" -customs", "Templates/Icons/Config-script backup"},
    {" -mirroring", kMirroring},
};

bool IsChecked(const tui::Form& form, const std::string& label) {
  const auto box = form.Find<tui::Checkbox>(label);
  return box && box->Checked();
}

}  // namespace

std::shared_ptr<tui::Form> BuildSelectionForm(tui::Application& app) {
  auto form = std::make_shared<tui::Form>();
  tui::Form* self = form.get();  // the form owns the callbacks that use it

  form->AddItem(lib::MakeHeading("Choose item(s) to Backup"));
  form->AddItem(std::make_shared<tui::Checkbox>(kAll, false));
  std::vector<std::string> labels;
  for (const Item& item : kItems) {
    form->AddItem(std::make_shared<tui::Checkbox>(item.label, item.initially_on));
    labels.push_back(item.label);
  }
  lib::LinkAll(*form, kAll, labels);
  form->AddItem(std::make_shared<tui::Checkbox>(kMirroring, false));

  form->AddButton("Create", [&app, self] { CreateBackup(app, *self); });
  form->AddButton("Cancel", [&app] { app.Stop(); });
  form->SetBorder(true);
  form->SetTitle("Create Backup");
  form->SetTitleAlign(tui::Align::kLeft);
  form->SetHints(lib::kChoiceFormHints);
  return form;
}

std::string BackupCommand(const tui::Form& form) {
  std::string command = lib::LaunchPrefix(lib::BackupJob);
  for (const Flag& flag : kFlags) {
    if (IsChecked(form, flag.label)) command += flag.text;
  }
  return command;
}

void CreateBackup(tui::Application& app, const tui::Form& form) {
  const std::string command = BackupCommand(form);
  const lib::JobScreen screen = lib::OpenJobScreen(app, lib::BackupJob);
  lib::StartJob(app, lib::BackupJob, screen, command);
}

// The progress screen of the backup that the running test saw as `processes`.
void JoinBackup(tui::Application& app, std::vector<int> processes) {
  const lib::JobScreen screen = lib::OpenJobScreen(app, lib::BackupJob);
  lib::JoinJob(app, lib::BackupJob, screen, "", std::move(processes));
}

void Run(tui::Application& app) {
  const auto form = BuildSelectionForm(app);
  const tui::ScreenToken token = app.Open({form, true, lib::NavKeyFilter});
  // A backup that runs already is joined at once. The running test is an outside program, so
  // it runs on a worker of the form; keys typed meanwhile wait for its answer.
  app.HoldKeys(true);
  app.Spawn(token, [&app, token](std::stop_token) {
    std::vector<int> running = lib::JobProcesses(lib::BackupJob);
    app.Deliver(token, [&app, &running] {
      app.HoldKeys(false);
      if (!running.empty()) JoinBackup(app, std::move(running));
    });
  });
}

}  // namespace create_backup
