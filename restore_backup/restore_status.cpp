#include "restore_backup/restore_status.h"

#include <chrono>
#include <thread>

#include "lib/shell.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/storage.h"
#include "tui/markup.h"
#include "tui/sanitize.h"
#include "tui/text_view.h"

namespace restore_backup {

namespace {

constexpr std::chrono::seconds kMessagePause{3};

}  // namespace

std::string NotSetMessage(const std::string& label, const std::string& remote_dir) {
  return "Backup Server not Set " + label + remote_dir;
}

std::shared_ptr<tui::Form> BuildStatusForm() {
  auto view = std::make_shared<tui::TextView>();
  view->SetMarkup(true);
  view->SetScrollable(true);
  auto form = std::make_shared<tui::Form>();
  form->AddItem(view);
  form->SetBorder(true);
  form->SetTitle("Restore Backup");
  form->SetTitleAlign(tui::Align::kLeft);
  return form;
}

void SetStatus(const tui::Form& status, const std::string& text) {
  const auto view = std::dynamic_pointer_cast<tui::TextView>(status.ItemAt(0));
  view->SetText(tui::Escape(tui::SanitizeLine(text)));
}

void ShowStatus(tui::Application& app, const tui::Form& status, const std::string& text) {
  SetStatus(status, text);
  app.RequestRedrawAndWait();
}

void PauseAndReturnToMenu(tui::Application& app) {
  std::this_thread::sleep_for(kMessagePause);
  app.Stop();
}

void LeaveAfterListingFailure(tui::Application& app) {
  auto status = BuildStatusForm();
  SetStatus(*status, kListingFailed);
  app.SetRoot(status, true);
  // The storage is of no more use to this visit; left mounted, it would make every later
  // visit stop at "Storage allready mounted".
  auto finish = [&app] {
    // Only a mount of ours is taken away: whatever else stands there is left alone.
    if (StorageStillMounted()) lib::RunCmd(kUnmountCommand);
    PauseAndReturnToMenu(app);
  };
  if (app.OnUiThread()) {
    std::thread(finish).detach();
  } else {
    app.RequestRedrawAndWait();
    finish();
  }
}

}  // namespace restore_backup
