#include "restore_backup/restore_status.h"

#include <string>
#include <vector>

#include "screens/key_hints.h"
#include "screens/reason_rows.h"
#include "text/sanitize.h"
#include "text/wrap.h"
#include "tui/markup.h"
#include "tui/text_view.h"

namespace restore_backup {

std::string NotSetMessage(const std::string& label, const std::string& remote_dir) {
  return "Backup Server not Set " + label + remote_dir;
}

namespace {

// The status screen's view: the message on its first row and, under it, the reason wrapped to
// the view's width onto the rows it has free; wrapped again when the width changes.
class StatusView : public tui::TextView {
 public:
  void SetMessage(std::string text, std::string reason) {
    text_ = text::SanitizeLine(text);
    reason_ = text::SanitizeLine(reason);
    Show(width_);
  }

  void Draw(tui::Canvas& canvas) override {
    if (const int width = FieldRect(FieldWidth()).w; width != width_) Show(width);
    tui::TextView::Draw(canvas);
  }

 private:
  // Before the first drawing the width is not known: the reason stands on one line till then.
  void Show(int width) {
    width_ = width;
    std::string shown = tui::Escape(text_);
    if (!reason_.empty()) {
      const std::vector<std::string> lines =
          width > 0 ? text::WrapText(reason_, width, screens::kReasonRows)
                    : std::vector<std::string>{reason_};
      for (const std::string& line : lines) shown += "\n" + tui::Escape(line);
    }
    SetText(shown);
  }

  std::string text_;
  std::string reason_;
  int width_ = 0;
};

}  // namespace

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
  auto view = std::make_shared<StatusView>();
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

void SetStatus(const tui::Form& status, const std::string& text) { SetStatus(status, text, ""); }

void SetStatus(const tui::Form& status, const std::string& text, const std::string& reason) {
  std::dynamic_pointer_cast<StatusView>(status.ItemAt(0))->SetMessage(text, reason);
}

}  // namespace restore_backup
