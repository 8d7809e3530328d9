#include "restore_backup/restore_status.h"

#include "screens/key_hints.h"
#include "text/sanitize.h"
#include "tui/markup.h"
#include "tui/text_view.h"

namespace restore_backup {

std::string NotSetMessage(const std::string& label, const std::string& remote_dir) {
  return "Backup Server not Set " + label + remote_dir;
}

std::string NotStartedReason(const std::string& message, const std::string& reason) {
  std::string text = message;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  constexpr std::string_view kReason = "Reason: ";
  const std::string_view why = std::string_view(reason).starts_with(kReason)
                                   ? std::string_view(reason).substr(kReason.size())
                                   : std::string_view(reason);
  if (!why.empty()) text += " — " + std::string(why);
  return text;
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
  form->SetHints(screens::kStatusHints);
  return form;
}

void SetStatus(const tui::Form& status, const std::string& text) {
  const auto view = std::dynamic_pointer_cast<tui::TextView>(status.ItemAt(0));
  view->SetText(tui::Escape(text::SanitizeLine(text)));
}

void SetStatus(const tui::Form& status, const std::string& text, const std::string& reason) {
  const auto view = std::dynamic_pointer_cast<tui::TextView>(status.ItemAt(0));
  view->SetText(tui::Escape(text::SanitizeLine(text)) + "\n" +
                tui::Escape(text::SanitizeLine(reason)));
}

}  // namespace restore_backup
